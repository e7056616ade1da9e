// The program's command line: settings as options in front of the drop-file
// path, --help and --version, and settings whose values are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::run;
using scenario::run_binary;
using scenario::Scenario;
using fixtures::read_available;

namespace {

// Owns both ends of a pipe and closes them at the end of its scope. An end of -1 is not open: a
// test that closes an end early must set it to -1, or the destructor would close that number a
// second time, by then perhaps another file's.
struct Pipe {
    int read_end = -1, write_end = -1;
    Pipe() {
        int fds[2];
        // If pipe2 fails, both ends stay at -1 and the destructor does nothing.
        if (pipe2(fds, O_CLOEXEC) == 0) read_end = fds[0], write_end = fds[1];
    }
    ~Pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
    // A copy would close the same two descriptors again.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// Plain ASCII, which reads the same in CP437 and UTF-8, so it can be searched for in the caller's
// bytes whatever the character set.
const std::string kAdvert = "PLAIN ADVERT\r\n";

// A remote call on COM1 whose drop file, if anything were to write it back,
// would change: a PCBOARD.SYS.
Scenario remote_pcboard_call() {
    Scenario s;
    s.files["PCBOARD.SYS"] = fixtures::pcboard_newer().bytes;
    s.files["BBSG.PEL"] = kAdvert;  // the caller has ANSI graphics
    return s;
}

}  // namespace

TEST(Options, AnOptionSetsItsSettingOverTheEnvironment) {
    // What standard error holds when a remote call finds no line: the reason, then the door's own
    // words. Two cases below end this way.
    const std::string kNoLine =
        "No caller line: PCBOARD.SYS is a remote call, and no line is set (set --line=)\nCARRIER LOST!!\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        int exit_code;
        bool advert;       // the caller on stdio saw the advertisement
        std::string said;  // on standard error, the door's own words included
    };
    const Case cases[] = {
        {"option names the line the environment gets wrong",
         {{"DOORKIT_LINE", "fd:999"}, {"DOORKIT_CHARSET", "latin1"}},
         {"--line=stdio", "--charset=cp437", "PCBOARD.SYS"},
         0,
         true,
         ""},
        {"an empty option unsets the environment's line", {{"DOORKIT_LINE", "stdio"}}, {"--line=", "PCBOARD.SYS"}, 1,
         false, kNoLine},
        {"dashes stand for underscores, -- ends the options",
         {},
         {"--line=stdio", "--log-ports=1", "--", "PCBOARD.SYS"},
         0,
         true,
         ""},
        // The door's own arguments follow the path, so nothing there is
        // refused, but a setting there is said not to be taken, before the
        // door goes on without it.
        {"a setting after the path is said and not taken",
         {},
         {"PCBOARD.SYS", "--line=stdio", "--colour=red", "PORT:3F8:4"},
         1,
         false,
         "--line=stdio after the drop-file path is not taken: options go before it\n" + kNoLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The socket pair stands for the board's connection: fds[0] becomes the door's standard
        // input and output, fds[1] stays here as the caller's end.
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        Scenario s = remote_pcboard_call();
        s.env = c.env;
        s.args = c.args;
        s.stdin_fd = s.stdout_fd = fds[0];
        s.expected_exit = c.exit_code;
        const auto o = run_binary(s);
        // The door has ended and its side is closed, so what waits in fds[1] is all that the
        // caller was sent.
        close(fds[0]);
        const std::string caller = read_available(fds[1]);
        close(fds[1]);
        // Checked both ways: a call that ends for want of a line must not have shown the caller
        // the advertisement either.
        EXPECT_EQ(caller.find(kAdvert) != std::string::npos, c.advert) << caller;
        // The whole of standard error is compared, so an extra word fails. In the last case only
        // --line=stdio is remarked on; --colour=red and PORT:3F8:4 name no setting and pass in
        // silence.
        EXPECT_EQ(o.log, c.said);
    }
}

TEST(Options, HelpAndVersionPrintAndEndWithoutStartingTheDoor) {
    struct Case {
        std::vector<std::string> args;
        std::string starts;
    };
    // The program's own name text, beside the kit's version.
    const std::string version = "PELMORAX Ver .01a (door kit " DOORKIT_VERSION ")\n";
    const std::string usage = "Usage: pelmorax [--SETTING=VALUE]... DROPFILE\n";
    // Help and version win over the settings in front of them and over the drop-file path behind
    // them. Help begins with the version line, hence version + usage.
    const Case cases[] = {
        {{"--version"}, version},
        {{"--version", "PCBOARD.SYS"}, version},
        {{"--line=stdio", "--help", "PCBOARD.SYS"}, version + usage},
        {{"-h"}, version + usage},
        {{"--charset=utf8", "-h", "PCBOARD.SYS"}, version + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Pipe out;
        Scenario s = remote_pcboard_call();
        // Settings that would block, fail or write were the door to start.
        s.env = {{"DOORKIT_CONSOLE", "bogus"}, {"DOORKIT_LINE", "listen:127.0.0.1:0"}, {"DOORKIT_LOG", "call.log"}};
        s.args = c.args;
        s.stdout_fd = out.write_end;
        const auto o = run_binary(s);
        close(out.write_end);
        // Marks the end as closed, so that the destructor leaves that number alone.
        out.write_end = -1;
        const std::string printed = read_available(out.read_end);
        EXPECT_EQ(o.exit_code, 0);
        // Only the beginning is compared, because the help goes on with its list of settings after
        // the usage line. Output shorter than expected simply compares unequal.
        EXPECT_EQ(printed.substr(0, c.starts.size()), c.starts);
        EXPECT_EQ(o.log, "");  // nothing on standard error
        // The whole directory is compared: neither a call.log nor a changed drop file may be left
        // behind.
        EXPECT_EQ(o.files, (std::map<std::string, std::string>{{"PCBOARD.SYS", fixtures::pcboard_newer().bytes},
                                                               {"BBSG.PEL", kAdvert}}));
        EXPECT_EQ(o.screen_text(), "");  // no machine was started
    }
    // The help lists every setting as its option.
    Pipe out;
    Scenario s;
    s.args = {"--help"};
    s.stdout_fd = out.write_end;
    run_binary(s);
    close(out.write_end);
    out.write_end = -1;
    const std::string help = read_available(out.read_end);
    // The equals sign belongs to each name searched for: without it, --log would also be found in
    // --log-ports.
    for (const char* name : {"--line=", "--console=", "--charset=", "--log=", "--clock=", "--log-ports="})
        EXPECT_NE(help.find(name), std::string::npos) << name << "\n" << help;
}

TEST(Options, WithoutADropFilePathTheOpenFailsAndStandardErrorPointsToHelp) {
    const std::string said = "ERROR: Unable to open: no path given\nUsage: pelmorax [--SETTING=VALUE]... DROPFILE (see pelmorax --help)\n";
    // Three ways to give no path: no arguments at all, a setting alone, and the end of the options
    // with nothing after it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--charset=utf8"}, {"--"}}) {
        SCOPED_TRACE(args.size());
        Scenario s;
        s.args = args;
        s.expected_exit = 1;
        const auto o = run_binary(s);
        // The local screen shows the bare error, while standard error adds the reason and the
        // usage line.
        EXPECT_EQ(o.row(1), "ERROR: Unable to open:");
        EXPECT_EQ(o.log, said);
    }
    // -h is only an option before the path: after "--" it is the path.
    Scenario s;
    s.args = {"--", "-h"};
    s.expected_exit = 1;
    const auto o = run_binary(s);
    // Here a path was given, so the message names it and the usage line stays away.
    EXPECT_EQ(o.log, "ERROR: Unable to open: -h: no such file\n");
}

TEST(Options, TheUsageLineNeverReachesACallerOnStandardError) {
    // A board that gives the door the caller's socket as all three streams.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Scenario s;
    s.machine.line = "stdio";
    s.stdin_fd = s.stdout_fd = fds[0];
    s.body = [fd = fds[0]] {
        // From here on, whatever is written to standard error goes to the caller's socket as well.
        dup2(fd, 2);
        static char name[] = "pelmorax";
        // Only the program's name, so door_arguments finds no drop-file path and open_door fails,
        // the case in which the usage line is otherwise printed.
        char* argv[] = {name, nullptr};
        static char none[] = "";
        open_door(door_arguments(1, argv), none, none);
    };
    s.expected_exit = 1;
    const auto o = run(s);
    close(fds[0]);
    const std::string caller = read_available(fds[1]);
    close(fds[1]);
    // The error still reaches the local screen; the next two checks make sure that neither it nor
    // the usage line reaches the caller.
    EXPECT_EQ(o.row(1), "ERROR: Unable to open:");
    EXPECT_EQ(caller.find("Usage"), std::string::npos) << caller;
    EXPECT_EQ(caller.find("ERROR"), std::string::npos) << caller;
}

TEST(Options, AValueItsSettingDoesNotTakeIsRefusedBeforeAnythingIsTouched) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        std::string message;
    };
    // Each message names the setting the way it was given, DOORKIT_LINE= from the environment and
    // --line= from the command line, followed by the refused value and what would be accepted.
    const Case cases[] = {
        {{{"DOORKIT_CONSOLE", "bogus"}}, {}, "DOORKIT_CONSOLE=bogus: unknown value (expected tty, none or unix:PATH)\n"},
        {{{"DOORKIT_CONSOLE", "unix:"}}, {}, "DOORKIT_CONSOLE=unix:: unknown value (expected tty, none or unix:PATH)\n"},
        {{{"DOORKIT_CHARSET", "latin1"}},
         {},
         "DOORKIT_CHARSET=latin1: unknown value (expected cp437, utf8, auto, auto:cp437 or auto:utf8)\n"},
        {{{"DOORKIT_LINE", "serial0"}},
         {},
         "DOORKIT_LINE=serial0: unknown kind of line (expected stdio, fd:N, tcp:HOST:PORT, listen:HOST:PORT or a "
         "device path, each also after telnet:)\n"},
        {{{"DOORKIT_LINE", "telnet:tcp:2323"}}, {}, "DOORKIT_LINE=telnet:tcp:2323: bad value (expected HOST:PORT)\n"},
        {{{"DOORKIT_SIM_START", "yesterday"}},
         {},
         "DOORKIT_SIM_START=yesterday: bad value (expected YYYY-MM-DD HH:MM:SS)\n"},
        {{}, {"--console=bogus"}, "--console=bogus: unknown value (expected tty, none or unix:PATH)\n"},
        {{}, {"--log-ports=yes"}, "--log-ports=yes: unknown value (expected 0 or 1)\n"},
        {{}, {"--line=fd:three"}, "--line=fd:three: bad value (expected fd:N)\n"},
        {{}, {"--colour=red"}, "--colour=red: unknown option (see --help)\n"},
        {{}, {"--line"}, "--line: needs a value: --line=LINE\n"},
        {{}, {"--verbose"}, "--verbose: unknown option (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Scenario s = remote_pcboard_call();
        for (const auto& [k, v] : c.env) s.env[k] = v;
        // A good setting next to the bad one: had the door begun its work, call.log would be there
        // and the count of files below would be 3.
        s.env["DOORKIT_LOG"] = "call.log";
        s.args = c.args;
        // The path comes last and is a good one, so only the setting can be refused. After a bare
        // --line it must not be swallowed as that option's value.
        s.args.push_back("PCBOARD.SYS");
        s.expected_exit = 1;
        const auto o = run_binary(s);
        EXPECT_EQ(o.log, c.message);
        EXPECT_EQ(o.files.size(), 2u);  // no log file
        // Refused before the door opens its drop file for good, so the host's bytes are as they
        // were.
        EXPECT_EQ(o.files.at("PCBOARD.SYS"), fixtures::pcboard_newer().bytes);
    }
}

TEST(Options, AConsoleAskedForWithoutATerminalIsSaidAndTheCallGoesOn) {
    Scenario s;
    // COM0: makes this a local call, which needs no caller line, so the console setting is the
    // only thing in question.
    s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
    s.files["BBS.PEL"] = "THE BOARD\r\n";
    s.args = {"--console=tty", "DOOR.SYS"};
    const auto o = run_binary(s);
    EXPECT_EQ(o.exit_code, 0);
    // The setting came as --console=tty, yet this message names it as DOORKIT_CONSOLE. It is a
    // remark and not a refusal: the exit code is 0 and the door runs on to its closing text.
    EXPECT_EQ(o.log, "DOORKIT_CONSOLE=tty: standard input is not a terminal (no local screen)\n");
    EXPECT_NE(o.screen_text().find("Now - on to the Door...Please Wait"), std::string::npos) << o.screen_text();
}
