// The sample door as a board runs it: the real binary, the caller on the
// other end of a socket, answering each prompt as it comes on the real clock,
// or a call cut short at a prompt on the simulated one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/caller.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::file_text;
using scenario::run_binary;
using scenario::Scenario;

using fixtures::Caller;

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The sample door as a board starts it, its line on `fd`.
Scenario sample_door_on(int fd) {
    Scenario s;
    s.machine.simulated = false;
    s.machine.log_ports = false;
    s.program = SAMPLEDOOR_BINARY;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", "NG", 23);
    s.files["SAMPLE.TXT"] = file_text(std::string(EXAMPLES_DIR) + "/SAMPLE.TXT");
    s.args = {"DOOR.SYS"};
    s.env["DOORKIT_LINE"] = "stdio";
    s.stdin_fd = s.stdout_fd = fd;
    return s;
}

// What a call of the sample door on a socketpair left: the program's end,
// and what the caller got while `script` played the caller on its end.
struct SampleCall {
    scenario::Observed o;
    std::string got;
    bool failed_send;
};

// How a call differs from the usual one.
struct CallSetup {
    std::string typed_ahead;                  // on the line before the door starts
    std::map<std::string, std::string> env;   // settings
    std::vector<std::string> args;            // in place of DOOR.SYS
    bool on_pty = false;                      // a raw pty in place of the socket pair
    bool cooked = false;                      // the pty cooked, as the door finds it
};

CallSetup charset(const char* name) {
    CallSetup setup;
    setup.env["DOORKIT_CHARSET"] = name;
    return setup;
}

CallSetup typed_ahead(const std::string& bytes) {
    CallSetup setup;
    setup.typed_ahead = bytes;
    return setup;
}

template <typename Script>
SampleCall call_sample_door(Script script, const CallSetup& setup = {}) {
    fixtures::SocketPair pair;
    fixtures::Pty pty(!setup.cooked);
    const int door_fd = setup.on_pty ? pty.slave : pair.door, caller_fd = setup.on_pty ? pty.master : pair.caller;
    if (door_fd < 0 || caller_fd < 0) {
        ADD_FAILURE() << "no line";
        return {};
    }
    Caller caller(caller_fd);
    if (!setup.typed_ahead.empty()) caller.send(setup.typed_ahead);
    Scenario door = sample_door_on(door_fd);
    for (const auto& [name, value] : setup.env) door.env[name] = value;
    if (!setup.args.empty()) door.args = setup.args;
    std::thread playing([&] { script(caller, caller_fd); });
    SampleCall call{run_binary(door), "", false};
    // The door's end closed, the caller reads to the end of what it sent.
    close(door_fd);
    (setup.on_pty ? pty.slave : pair.door) = -1;
    playing.join();
    call.got = caller.got();
    call.failed_send = caller.failed_send();
    return call;
}

// What SyncTERM sends for its cursor keys (A-D), Home, End, Insert, PgUp,
// PgDn and F1-F12.
std::string syncterm_keys() {
    std::string keys = "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K\x1b[@\x1b[V\x1b[U";
    for (int n = 11; n <= 24; ++n) keys += "\x1b[" + std::to_string(n) + "~";
    return keys;
}

// The door of a call in progress: the one child of this test process
// (run_binary's), found by the parent in /proc/PID/stat. 0 when none.
pid_t the_door() {
    pid_t found = 0;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) continue;
            // "PID (COMM) STATE PPID ...": COMM may hold blanks and ") ", so
            // the last ") " ends it.
            const std::string stat = file_text("/proc/" + std::string(e->d_name) + "/stat");
            const size_t after = stat.rfind(") ");
            if (after == std::string::npos) continue;
            if (std::atoi(stat.c_str() + after + 4) == getpid()) found = pid;
        }
        closedir(d);
    }
    return found;
}

}  // namespace

TEST(SampleDoor, ACallerTypesTheirNamePagesTheFileAndSeesItAgain) {
    bool followed = false;
    const SampleCall call = call_sample_door([&](Caller& caller, int) {
        followed = caller.play({{"Your name? ", "John Smith\r"},
                                {"nonstop? ", "\r"},
                                {"nonstop? ", "y\r"},
                                {"See it again? Enter=no ", "yes ns\r"},
                                {" Press (Enter) to continue: ", "\r"}});
        caller.read_to_end();
    });

    EXPECT_EQ(call.o.exit_code, 0) << call.o.log;
    EXPECT_TRUE(followed) << call.got;
    EXPECT_FALSE(call.failed_send);
    const std::string& got = call.got;
    // Enter ends the line without an echo; the door ends it, so that the
    // greeting and the screen start on lines of their own.
    EXPECT_NE(got.find("Your name? John Smith\r\nHello, JOHN SMITH\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Enter=no yes ns\r\n"), std::string::npos) << got;
    // Two prompts in the first showing of 60 lines, none in the second,
    // which the stacked NS makes nonstop.
    EXPECT_EQ(count(got, "(NS)nonstop? "), 2u);
    EXPECT_EQ(count(got, "Line 07 of the numbered part"), 2u);
    EXPECT_EQ(count(got, "and asks whether to show it once more."), 2u);
    // The steps come in the door's order.
    const size_t hello = got.find("Hello, "), used = got.find(" used, "), again = got.find("See it again? "),
                 enter = got.find(" Press (Enter) to continue: ");
    EXPECT_LT(hello, used);
    EXPECT_LT(used, again);
    EXPECT_LT(again, enter);
    EXPECT_NE(enter, std::string::npos);
}

// A call that ends at the name prompt, by the sysop's F8 or by the caller
// hanging up, asks nothing more: the door goes straight to its logoff. The
// caller who hangs up is played inside the door (DOORKIT_HOST); the other
// one is this end of the line, read once the door has ended.
TEST(SampleDoor, ACallEndedAtTheNamePromptGetsNoMorePrompts) {
    struct Case {
        const char* name;
        const char* keys;    // DOORKIT_KEYS
        bool hangs_up;       // at the same moment
        const char* logoff;  // on the local screen, and to a caller still there
    };
    const Case cases[] = {
        {"the sysop's F8", "2000:4200", false, "Sysop has requested your return to the board..."},
        {"the caller hangs up", "", true, "CARRIER LOST!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);
        Scenario s;
        s.program = SAMPLEDOOR_BINARY;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
        s.files["SAMPLE.TXT"] = file_text(std::string(EXAMPLES_DIR) + "/SAMPLE.TXT");
        s.args = {"DOOR.SYS"};
        s.stdin_fd = s.stdout_fd = line.door;
        s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_KEYS", c.keys}};
        if (c.hangs_up) {
            s.env["DOORKIT_HOST"] = "2000:HANGUP";
            s.env["DOORKIT_PEER"] = std::to_string(line.caller);
            s.handed_fds = {line.caller};
        }
        const auto o = run_binary(s);
        if (c.hangs_up) line.caller = -1;  // closed once handed
        const std::string got = c.hangs_up ? o.caller : fixtures::read_available(line.caller);

        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_NE(got.find("Your name? "), std::string::npos) << got;
        EXPECT_NE(o.screen_text().find(c.logoff), std::string::npos) << o.screen_text();
        if (!c.hangs_up) {
            EXPECT_NE(got.find(c.logoff), std::string::npos) << got;
        }
        for (const std::string& seen : {got, o.screen_text()})
            for (const char* later : {"Hello,", " used, ", "See it again?", "Press (Enter) to continue:"})
                EXPECT_EQ(seen.find(later), std::string::npos) << later << " in:\n" << seen;
    }
}

// A caller's burst (a paste, or a client that sends a line at a time) comes
// off a host line all at once; the door must take it as a modem would hand
// it over, keeping every byte and never holding the caller off for it.
TEST(SampleDoor, ANameSentInOneBurstIsKeptWhole) {
    std::string name;
    for (int i = 0; i < 79; ++i) name += static_cast<char>('a' + i % 26);
    std::string shown = name;
    for (char& c : shown) c = static_cast<char>(c - 'a' + 'A');

    bool greeted = false, followed = false;
    const SampleCall call = call_sample_door([&](Caller& caller, int caller_fd) {
        greeted = caller.wait_for("Your name? ");
        caller.send(name + "\r");
        greeted = greeted && caller.wait_for("Hello, " + shown + "\r\n");
        // A door still waiting for the rest of the name is let go.
        if (!greeted) {
            shutdown(caller_fd, SHUT_RDWR);
            return;
        }
        // Then the call goes on as usual to its end.
        followed = caller.finish_sample_screen();
    });

    EXPECT_EQ(call.o.exit_code, 0) << call.o.log;
    EXPECT_TRUE(greeted) << call.got;
    EXPECT_TRUE(followed) << call.got;
    EXPECT_FALSE(call.failed_send);
    EXPECT_NE(call.got.find("Your name? " + name + "\r\n"), std::string::npos) << call.got;
    EXPECT_EQ(call.got.find_first_of("\x13\x11"), std::string::npos) << call.got;
}

// A caller on a terminal of today: PuTTY, xterm and the Linux console send
// DEL for Backspace; SyncTERM sends its cursor, editing and function keys as
// escape sequences, which a line may split. None of it lands in an answer,
// at the name prompt, the More prompt or the yes/no question.
TEST(SampleDoor, ACallerCorrectsATypoAndUsesTheCursorKeysWithoutJunkInTheAnswers) {
    bool followed = false;
    const SampleCall call = call_sample_door([&](Caller& caller, int) {
        followed = caller.play({{"Your name? ", "jonh\x7f\x7fhn" + syncterm_keys() + "\x1b"},
                                // The rest of the last sequence after its ESC has been read.
                                {"\b \bhn", "[D\r"},
                                {"nonstop? ", "\x1b[B\r"},
                                {"nonstop? ", "\x1bOB\x1b[6~n\r"},
                                {"See it again? Enter=no ", "\x1b[A\x1b[11~\r"},
                                {" Press (Enter) to continue: ", "\r"}});
        caller.read_to_end();
    });

    EXPECT_EQ(call.o.exit_code, 0) << call.o.log;
    EXPECT_TRUE(followed) << call.got;
    const std::string& got = call.got;
    EXPECT_NE(got.find("Your name? jonh\b \b\b \bhn\r\nHello, JOHN\r\n"), std::string::npos) << got;
    // Down and Enter went on, n stopped: two pages and no more.
    EXPECT_EQ(count(got, "(NS)nonstop? "), 2u);
    EXPECT_NE(got.find("See it again? Enter=no \r\n"), std::string::npos) << got;
}

// Accented letters typed by a CP437 caller (SyncTERM) and by a UTF-8 caller
// through the charset layer, where a character CP437 lacks becomes "?".
TEST(SampleDoor, AnAccentedNameIsGreetedWhole) {
    struct Case {
        const char* name;
        const char* charset;
        std::string typed;
        std::string greeting;
    };
    const Case cases[] = {
        {"CP437", "cp437", "Zo\x89 M\x81ller", "Hello, ZO\x89 M\x9aLLER\r\n"},
        {"UTF-8", "utf8", "Zo\xc3\xab M\xc3\xbcller\xe2\x82\xac", "Hello, ZO\xc3\xab M\xc3\x9cLLER?\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool greeted = false, followed = false;
        const SampleCall call = call_sample_door(
            [&](Caller& caller, int caller_fd) {
                greeted = caller.wait_for("Your name? ");
                caller.send(c.typed + "\r");
                greeted = greeted && caller.wait_for(c.greeting);
                if (!greeted) {
                    shutdown(caller_fd, SHUT_RDWR);
                    return;
                }
                followed = caller.finish_sample_screen();
            },
            charset(c.charset));
        EXPECT_EQ(call.o.exit_code, 0) << call.o.log;
        EXPECT_TRUE(greeted) << call.got;
        EXPECT_TRUE(followed) << call.got;
        const std::string echo = c.charset == std::string("utf8") ? "Zo\xc3\xab M\xc3\xbcller?" : c.typed;
        EXPECT_NE(call.got.find("Your name? " + echo + "\r\n" + c.greeting), std::string::npos) << call.got;
    }
}

// A client that sends the answer as the door starts, before it has taken
// the port over: nothing of it is lost, on a socket or on a terminal.
TEST(SampleDoor, ANameSentBeforeTheDoorOpenedIsKeptWhole) {
    for (const bool on_pty : {false, true}) {
        SCOPED_TRACE(on_pty ? "pty" : "socket pair");
        CallSetup setup = typed_ahead("john\r");
        setup.on_pty = on_pty;
        bool greeted = false, followed = false;
        const SampleCall call = call_sample_door(
            [&](Caller& caller, int caller_fd) {
                greeted = caller.wait_for("Hello, ");
                if (!greeted) {
                    shutdown(caller_fd, SHUT_RDWR);
                    return;
                }
                followed = caller.finish_sample_screen();
            },
            setup);
        EXPECT_EQ(call.o.exit_code, 0) << call.o.log;
        EXPECT_TRUE(greeted && followed) << call.got;
        EXPECT_NE(call.got.find("Your name? john\r\nHello, JOHN\r\n"), std::string::npos) << call.got;
    }
}

// Boards that create the door's pty cooked, and pass the caller's first
// keys in before the door has taken it over: the line discipline has made
// each CR an LF by then. The name's Enter is still Enter, and a client's
// CR LF is still one Enter, which answers no later prompt; an LF the caller
// sends once the door has the line is nothing, as ever.
TEST(SampleDoor, ANameTypedIntoACookedPtyBeforeTheDoorStartsIsEnteredOnce) {
    struct Case {
        const char* name;
        std::string typed_ahead;
        std::string later;  // once the prompt is there
        std::string greeting;
    };
    const Case cases[] = {
        {"CR", "john\r", "", "Hello, JOHN\r\n"},
        {"CR LF", "john\r\n", "", "Hello, JOHN\r\n"},
        {"a name and a half, then an LF of the caller's own", "jo", "hn\n\r", "Hello, JOHN\r\n"},
        {"CR LF once the door has the line", "", "john\r\n", "Hello, JOHN\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallSetup setup = typed_ahead(c.typed_ahead);
        setup.on_pty = setup.cooked = true;
        bool greeted = false, followed = false;
        const SampleCall call = call_sample_door(
            [&](Caller& caller, int caller_fd) {
                greeted = caller.wait_for("Your name? ");
                if (!c.later.empty()) caller.send(c.later);
                greeted = greeted && caller.wait_for(c.greeting);
                if (!greeted) {
                    shutdown(caller_fd, SHUT_RDWR);
                    return;
                }
                followed = caller.finish_sample_screen();
            },
            setup);
        EXPECT_EQ(call.o.exit_code, 0) << call.o.log;
        EXPECT_TRUE(greeted && followed) << call.got;
        EXPECT_NE(call.got.find("Your name? john\r\n" + c.greeting), std::string::npos) << call.got;
        // The first More prompt waited for the caller's "n": no Enter was left over for it.
        EXPECT_EQ(count(call.got, "(NS)nonstop? "), 1u) << call.got;
    }
}

// The board passes the drop file's path as it spells it. During the call
// the door's command line is what the board passed (a sysop's watcher finds
// the door by it), and the call log names the file so; a second door on the
// same node's PCBOARD.SYS, which the first holds, is told the file is locked.
TEST(SampleDoor, TheBoardsPathStaysAsPassedAndASecondDoorIsToldTheFileIsLocked) {
    const std::string dir = "/tmp/sampledoor-node" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/pcboard.sys";
    const std::string pcboard = fixtures::pcboard_newer().put(11, "N").put(125, "1").bytes;
    {
        std::ofstream f(path, std::ios::binary);
        f << pcboard;
    }
    std::string shown_path = path;
    for (char& ch : shown_path)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');

    std::string door_cmdline;
    scenario::Observed second;
    bool waited = false;
    CallSetup with_log;
    with_log.env["DOORKIT_LOG"] = "call.log";
    with_log.args = {path};
    const SampleCall call = call_sample_door(
        [&](Caller& caller, int caller_fd) {
            waited = caller.wait_for("Your name? ");
            if (const pid_t pid = the_door()) door_cmdline = file_text("/proc/" + std::to_string(pid) + "/cmdline");
            Scenario s;
            s.machine.simulated = false;
            s.args = {path};
            s.env["DOORKIT_LOG"] = "call.log";
            s.expected_exit = 1;
            second = run_binary(s);
            caller.send("\r");
            if (!caller.finish_sample_screen()) shutdown(caller_fd, SHUT_RDWR);
        },
        with_log);
    std::system(("rm -rf " + dir).c_str());

    EXPECT_TRUE(waited) << call.got;
    EXPECT_EQ(call.o.exit_code, 0) << call.o.log;
    EXPECT_EQ(door_cmdline, std::string(SAMPLEDOOR_BINARY) + '\0' + path + '\0');
    const std::string log = call.o.files.count("call.log") ? call.o.files.at("call.log") : "";
    EXPECT_NE(log.find(": start: drop file " + path + ", "), std::string::npos) << log;

    EXPECT_EQ(second.row(1), "ERROR: Unable to open: " + shown_path);
    const std::string why = "ERROR: Unable to open: " + path + ": locked by another program";
    EXPECT_EQ(second.log, why + "\n");
    const std::string second_log = second.files.count("call.log") ? second.files.at("call.log") : "";
    EXPECT_NE(second_log.find(": failure: " + why + "\n"), std::string::npos) << second_log;
}
// A caller who floods the name prompt (48 KiB of one letter, no line end,
// there before the door starts) on the simulated clock, on a socket and
// over telnet: the line keeps its 127 letters and rings the bell once for
// every byte after them, as fast as the line brings them; the sysop's Alt-X
// in the middle of it is acted on, and the host's SIGTERM ends the call
// normally at once.
TEST(SampleDoor, AFloodAtTheNamePromptIsRungAtAndTheDoorStillAnswers) {
    const size_t flood = 48 * 1024;
    for (const char* line_name : {"stdio", "telnet:stdio"}) {
        SCOPED_TRACE(line_name);
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);
        const int flags = fcntl(line.caller, F_GETFL);
        ASSERT_EQ(fcntl(line.caller, F_SETFL, flags | O_NONBLOCK), 0);
        ASSERT_EQ(write(line.caller, std::string(flood, 'x').data(), flood), static_cast<ssize_t>(flood));
        Scenario s;
        s.program = SAMPLEDOOR_BINARY;
        s.files["PCBOARD.SYS"] = fixtures::pcboard_newer().bytes;
        s.files["SAMPLE.TXT"] = file_text(std::string(EXAMPLES_DIR) + "/SAMPLE.TXT");
        s.args = {"PCBOARD.SYS"};
        s.stdin_fd = s.stdout_fd = line.door;
        s.env = {{"DOORKIT_LINE", line_name},
                 {"DOORKIT_KEYS", "1000:2D00"},
                 {"DOORKIT_HOST", "2000:TERM"},
                 {"DOORKIT_PEER", std::to_string(line.caller)}};
        s.handed_fds = {line.caller};
        const auto o = run_binary(s);
        line.caller = -1;  // closed once handed
        const size_t taken = flood - fixtures::read_available(line.door).size();

        const std::string& got = o.caller;
        const size_t prompt = got.find("Your name? ");
        ASSERT_NE(prompt, std::string::npos) << got.substr(0, 200);
        const std::string after = got.substr(prompt);
        const auto echoed = static_cast<size_t>(std::count(after.begin(), after.end(), 'x'));
        const auto bells = static_cast<size_t>(std::count(after.begin(), after.end(), '\a'));
        EXPECT_EQ(echoed, 127u);
        // One bell for each byte after the 127th, at the line's full rate
        // (11520 bytes a second) until the SIGTERM at 2 s; what came after
        // the door stopped reading rang nothing.
        EXPECT_LE(bells, taken - 127);
        EXPECT_GE(bells, 20000u);
        EXPECT_LT(taken, flood);
        EXPECT_EQ(o.files.at("PCBOARD.SYS")[8], 'X');
        EXPECT_GE(o.number("host_ms"), 2000);
        EXPECT_LE(o.number("host_ms"), 3000);
    }
}

// A door left at its name prompt for three and a half minutes sleeps through
// them, yet whatever comes (the sysop's keys, the caller's bytes on a real
// socket, the board's SIGTERM) is taken that moment: the call goes on at
// the host's pace, a second a step, and ends long before the next minute
// mark (4 min 6 s, the inactivity count's) at which a door that slept
// through them would first look.
TEST(SampleDoor, ADoorAsleepAtItsPromptWakesAtOnceForAKeyAByteOrSIGTERM) {
    struct Case {
        const char* name;
        const char* keys;  // DOORKIT_KEYS
        const char* host;  // DOORKIT_HOST
        long ends_ms;      // host time at which the door has ended, within a second
        bool greets;       // the name was taken
    };
    const Case cases[] = {
        {"the sysop's keys", "211000:3042,211000:1C0D,212000:1C0D,213000:1C0D", "", 213000, true},
        {"the caller's bytes", "", "211000:SEND=B\r,212000:SEND=\r,213000:SEND=\r", 213000, true},
        {"SIGTERM", "", "211000:TERM", 211000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);
        Scenario s;
        s.program = SAMPLEDOOR_BINARY;
        s.machine.start = "2026-03-02 10:00:30";
        s.machine.log_ports = false;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
        s.files["SAMPLE.TXT"] = "A line of the sample file.\r\n";
        s.args = {"DOOR.SYS"};
        s.stdin_fd = s.stdout_fd = line.door;
        s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_KEYS", c.keys}, {"DOORKIT_HOST", c.host},
                 {"DOORKIT_PEER", std::to_string(line.caller)}};
        s.handed_fds = {line.caller};
        const auto o = run_binary(s);
        line.caller = -1;  // closed once handed

        EXPECT_EQ(o.exit_code, 0) << o.log;
        const long ended_ms = o.number("host_ms");
        EXPECT_GE(ended_ms, c.ends_ms);
        EXPECT_LT(ended_ms, c.ends_ms + 1000);
        if (c.greets) {
            EXPECT_NE(o.caller.find("Hello, B"), std::string::npos) << o.caller;
        }
    }
}

// The sysop presses one of the keys of the status line's list while the
// caller types a name: on DOOR.SYS, where the kit has no use for F3, F4,
// F7, Alt-N and Alt-X, the key does nothing; on PCBOARD.SYS it sets its flag
// in the drop file. Either way the caller's name comes through as typed.
TEST(SampleDoor, TheSysopsKeysLeaveTheCallersNameAsTyped) {
    struct Key {
        const char* name;
        const char* word;  // DOORKIT_KEYS
        size_t offset;     // of its PCBOARD.SYS flag
        std::string set;   // the flag's bytes afterwards; pcboard_newer() holds the opposite
    };
    const Key keys[] = {
        {"F7", "4100", 6, "-1"}, {"F3", "3D00", 2, "-1"}, {"F4", "3E00", 4, " 0"},
        {"Alt-N", "3100", 8, " "}, {"Alt-X", "2D00", 8, "X"},
    };
    const std::string pcboard = fixtures::pcboard_newer().put(11, "N").put(125, "1").bytes;
    for (const char* dropfile : {"DOOR.SYS", "PCBOARD.SYS"}) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(dropfile) + ", " + k.name);
            const bool pcb = dropfile == std::string("PCBOARD.SYS");
            fixtures::SocketPair line;
            ASSERT_GE(line.door, 0);
            Scenario s;
            s.program = SAMPLEDOOR_BINARY;
            s.machine.log_ports = false;
            s.files[dropfile] = pcb ? pcboard : fixtures::door_sys("COM1:");
            s.files["SAMPLE.TXT"] = "A line of the sample file.\r\n";
            s.args = {dropfile};
            s.stdin_fd = s.stdout_fd = line.door;
            s.env = {{"DOORKIT_LINE", "stdio"},
                     {"DOORKIT_KEYS", std::string("2000:") + k.word},
                     {"DOORKIT_HOST", "1000:SEND=Har,3000:SEND=ry\r,4000:SEND=\r,5000:SEND=\r"},
                     {"DOORKIT_PEER", std::to_string(line.caller)}};
            s.handed_fds = {line.caller};
            const auto o = run_binary(s);
            line.caller = -1;  // closed once handed

            EXPECT_EQ(o.exit_code, 0) << o.log;
            EXPECT_NE(o.caller.find("Your name? Harry\r\nHello, HARRY\r\n"), std::string::npos) << o.caller;
            EXPECT_NE(o.caller.find("Returning to system"), std::string::npos) << o.caller;
            if (pcb) {
                EXPECT_EQ(o.files.at(dropfile).substr(k.offset, k.set.size()), k.set);
            } else {
                EXPECT_EQ(o.files.at(dropfile), s.files.at(dropfile));
            }
        }
    }
}
