// What the host and the sysop learn of a call from outside the door: every
// failure as a line on standard error, and the call log DOORKIT_LOG names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

// Each test fills a Scenario with files, arguments and settings, runs the door to its end, and
// then compares the text it left on standard error, on the screen and in the log file. Most runs
// go through SocketCall, which starts the real binary on one end of a socket pair and afterwards
// reads what reached the other end. The carrier-loss test calls pelmorax_main inside the scenario
// instead, and the pipe test hands its own descriptor to run_binary. The simulated clock starts at
// a fixed time, so log lines can be compared with their dates and times.
int pelmorax_main(int argc, char** argv);

using scenario::run;
using scenario::run_binary;
using scenario::Scenario;
using namespace std::chrono_literals;

namespace {

// The expected log lines spell this time out, so they must change with it. The check on the prefix
// "2026-12-22 13:45:" also needs each call to end before 13:46, within 50 seconds of this start.
constexpr const char* kStart = "2026-12-22 13:45:10";
const std::string kAdvert = "PLAIN ADVERT\r\n";

// PCBOARD.SYS of a remote call on COM1 by JOHN Q SMITH on node 2.
std::string pcboard_on_com1() { return fixtures::pcboard_newer().put(11, "N").put(125, "1").bytes; }

// The program on a socket pair as its standard input and output, the way a
// board starts a native door; standard error goes to the scenario's log.
struct SocketCall {
    fixtures::SocketPair line;
    scenario::Observed o;
    std::string caller_got;
    // The scenario is taken by value, so the start time, line and descriptors set here do not
    // reach the test's own copy.
    SocketCall(Scenario s, bool caller_gone = false) {
        s.machine.start = kStart;
        // Only a missing setting gets the default. A test that sets DOORKIT_LINE to an empty
        // string keeps it, which is how the "no caller line" case gets a remote call without a
        // line.
        if (!s.env.count("DOORKIT_LINE")) s.env["DOORKIT_LINE"] = "stdio";
        s.stdin_fd = s.stdout_fd = line.door;
        // Closing only the sending direction makes the door read end of file, while this end can
        // still receive whatever the door sends.
        if (caller_gone) shutdown(line.caller, SHUT_WR);
        o = run_binary(s);
        caller_got = fixtures::read_available(line.caller);
    }
};

}  // namespace

TEST(HostDiagnostics, EveryFailureAtOpenIsOneLineOnStandardError) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string stderr_text;
    };
    // The full image is 128 bytes, so the first 100 give the "cut short at 100 bytes" message.
    const std::string cut = pcboard_on_com1().substr(0, 100);
    const Case cases[] = {
        // With no argument at all, a usage line follows when the door ends.
        {"no argument", {}, {}, {},
         "ERROR: Unable to open: no path given\nUsage: pelmorax [--SETTING=VALUE]... DROPFILE (see pelmorax --help)\n"},
        {"a missing drop file", {}, {"nosuch.sys"}, {}, "ERROR: Unable to open: nosuch.sys: no such file\n"},
        // A drop file the door cannot take: the message, then why.
        {"an empty DOOR.SYS", {{"DOOR.SYS", ""}}, {"DOOR.SYS"}, {}, "Error reading: DOOR.SYS: the file is empty\n"},
        {"a one-line garbage drop file", {{"BAD.SYS", "garbage\r\n"}}, {"BAD.SYS"}, {},
         "Error reading: BAD.SYS: line 1 is \"garbage\": a DOOR.SYS begins with its COM port (COM1:, or COM0: for a "
         "local call)\n"},
        {"a two-line DOOR.SYS", {{"DOOR.SYS", "COM1:\r\n2400\r\n"}}, {"DOOR.SYS"}, {},
         "Error reading: DOOR.SYS: only 2 lines, too short to hold a caller (a DOOR.SYS has 31 or 52)\n"},
        {"a PCBOARD.SYS cut short", {{"PCBOARD.SYS", cut}}, {"PCBOARD.SYS"}, {},
         "Error reading: PCBOARD.SYS: cut short at 100 bytes (a PCBOARD.SYS has 128)\n"},
        {"no memory for the drop-file image", {{"PCBOARD.SYS", pcboard_on_com1()}}, {"PCBOARD.SYS"},
         {{"DOORKIT_FAIL_ALLOC", "128"}}, "Unable to allocate memory\n"},
        {"no memory for the display buffer", {{"PCBOARD.SYS", pcboard_on_com1()}}, {"PCBOARD.SYS"},
         {{"DOORKIT_FAIL_ALLOC", "2048"}}, "Unable to allocate memory\n"},
        // The logoff message stays the caller's; the host also hears what is missing.
        {"no caller line: no carrier at open", {{"PCBOARD.SYS", pcboard_on_com1()}}, {"PCBOARD.SYS"},
         {{"DOORKIT_LINE", ""}},
         "No caller line: PCBOARD.SYS is a remote call, and no line is set (set --line=)\nCARRIER LOST!!\n"},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.files = c.files;
        // With an advert in place, a door that wrongly went on past the failure would have
        // something to send, and the check for an empty caller_got would show it.
        s.files["BBS.PEL"] = kAdvert;
        s.args = c.args;
        s.env = c.env;
        s.expected_exit = 1;
        SCOPED_TRACE(c.what);
        const SocketCall call(s);
        // The whole of standard error is compared, so a repeated or additional line fails as well
        // as a missing one.
        EXPECT_EQ(call.o.log, c.stderr_text) << c.what;
        EXPECT_EQ(call.caller_got, "") << c.what;
        // A failed open must leave the drop file byte for byte as the board wrote it.
        for (const auto& [name, bytes] : c.files) EXPECT_EQ(call.o.files.at(name), bytes) << c.what << ": " << name;
    }
}

TEST(HostDiagnostics, AComNumberThatSelectsNoPortIsReportedBeforeTheCallGoesOn) {
    Scenario s;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM5:");
    s.files["BBS.PEL"] = kAdvert;
    s.args = {"DOOR.SYS"};
    s.env["DOORKIT_LOG"] = "call.log";
    const SocketCall call(s);
    // The same words are expected in three places: alone on standard error, on screen row 1, and
    // after "failure: " in the call log.
    const std::string warning = "COM5 selects no serial port: the caller gets nothing";
    EXPECT_EQ(call.o.exit_code, 0);
    EXPECT_EQ(call.o.log, warning + "\n");
    EXPECT_EQ(call.o.row(1), warning);
    EXPECT_NE(call.o.files.at("call.log").find("failure: " + warning + "\n"), std::string::npos)
        << call.o.files.at("call.log");
}

TEST(CallLog, AWholeCallWithCarrierLostDuringThePause) {
    // The carrier drops at 3 s, but the loss is logged at 13:45:25, in the same second as the
    // close: the line bears the time the door notices it. The exit code stays 0 because the
    // carrier was there when the door opened.
    Scenario s = fixtures::remote_call({.script = {fixtures::modem_lines(3s, {.dcd = 0})}});
    s.machine.start = kStart;
    s.files["PCBOARD.SYS"] = pcboard_on_com1();
    s.files["BBS.PEL"] = kAdvert;
    // A line already in the file must still come first afterwards, which shows that the door
    // appends and does not truncate.
    s.files["call.log"] = "an earlier line\n";
    s.body = [] {
        setenv("DOORKIT_LOG", "call.log", 1);
        static char arg0[] = "pelmorax";
        static char arg1[] = "pcboard.sys";
        char* argv[] = {arg0, arg1, nullptr};
        pelmorax_main(2, argv);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    // The log names the drop file as it was passed, pcboard.sys, although the scenario stores it
    // as PCBOARD.SYS.
    EXPECT_EQ(o.files.at("call.log"),
              "an earlier line\n"
              "2026-12-22 13:45:10 PELMORAX Ver .01a node 2: start: drop file pcboard.sys, node 2, caller JOHN Q, "
              "line COM1 at 14400 on no host line\n"
              "2026-12-22 13:45:25 PELMORAX Ver .01a node 2: carrier lost\n"
              "2026-12-22 13:45:25 PELMORAX Ver .01a node 2: close: logoff \"CARRIER LOST!!\", exit code 0\n");
    EXPECT_EQ(o.log, "CARRIER LOST!!\n");
}

TEST(CallLog, TheProgramOnASocketLogsEachEventAndNeverThePassword) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool caller_gone;
        int exit_code;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"a whole call",
         {"PCBOARD.SYS"},
         false,
         0,
         {"start: drop file PCBOARD.SYS, node 2, caller JOHN Q, line COM1 at 14400 on stdio",
          "close: logoff \"Now - on to the Door...Please Wait\", exit code 0"}},
        {"the caller gone before the door opens",
         {"PCBOARD.SYS"},
         true,
         1,
         {"start: drop file PCBOARD.SYS, node 2, caller JOHN Q, line COM1 at 14400 on stdio", "carrier lost: the caller hung up",
          "close: logoff \"CARRIER LOST!!\", exit code 1"}},
        {"a drop file that is not there", {"nosuch.sys"}, false, 1,
         {"failure: ERROR: Unable to open: nosuch.sys: no such file", "exit code 1"}},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.files["PCBOARD.SYS"] = pcboard_on_com1();
        s.files["BBS.PEL"] = kAdvert;
        s.args = c.args;
        s.env["DOORKIT_LOG"] = "call.log";
        s.expected_exit = c.exit_code;
        SCOPED_TRACE(c.what);
        const SocketCall call(s, c.caller_gone);
        // A log that was never created counts as empty, so the test fails at the comparison of
        // events with its message and not on an exception from at().
        const std::string log = call.o.files.count("call.log") ? call.o.files.at("call.log") : "";
        std::vector<std::string> events;
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find('\n', at);
            // When the last line has no newline, end is npos and substr stops at the end of the
            // text; the step at the foot of the loop then ends it.
            const std::string line = log.substr(at, end - at);
            // Each line: the date and time, the door, the node once it is known.
            const size_t colon = line.find(": ");
            // These 17 characters stop before the seconds, which differ between the start and the
            // close of a call. The seconds fill positions 17 and 18, the blank is at 19, and the
            // door's name starts at 20.
            EXPECT_EQ(line.substr(0, 17), "2026-12-22 13:45:") << c.what << ": " << line;
            EXPECT_EQ(line.substr(19, 1), " ") << c.what << ": " << line;
            EXPECT_EQ(line.substr(20, 17), "PELMORAX Ver .01a") << c.what << ": " << line;
            // The colons in the time have no blank after them, so the first ": " ends the prefix.
            // An event keeps its own colons: "... node 2: carrier lost: the caller hung up" gives
            // "carrier lost: the caller hung up".
            events.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
            at = end == std::string::npos ? log.size() : end + 1;
        }
        EXPECT_EQ(events, c.events) << c.what << "\n" << log;
        // The search covers the raw log, prefixes included, and not just the events cut from it.
        EXPECT_EQ(log.find("SECRET"), std::string::npos) << c.what;
    }
}

TEST(CallLog, ALogThatCannotBeWrittenIsSaidOnceAndTheCallGoesOn) {
    Scenario s;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
    s.files["BBS.PEL"] = kAdvert;
    s.args = {"DOOR.SYS"};
    s.env["DOORKIT_LOG"] = "no-such-directory/call.log";
    const SocketCall call(s);
    EXPECT_EQ(call.o.exit_code, 0);
    // The call has several events to log, yet the exact comparison allows the complaint only once.
    EXPECT_EQ(call.o.log, "DOORKIT_LOG=no-such-directory/call.log: the call log cannot be written\n");
}

TEST(CallLog, ALogOnAPipeGetsEveryLine) {
    int pipe_fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started program, so no stray copy
    // of the write end stays open there.
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    Scenario s;
    s.machine.start = kStart;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
    s.files["BBS.PEL"] = kAdvert;
    s.args = {"DOOR.SYS"};
    s.env["DOORKIT_LOG"] = "/dev/stdout";  // a logger reading the door's standard output
    // SocketCall would put its socket here, so this test calls run_binary itself. That also leaves
    // DOORKIT_LINE unset, hence "on no host line" in the start event.
    s.stdout_fd = pipe_fds[1];
    // Nobody reads the pipe until the door has ended, so all its output must fit in the pipe's
    // buffer; a full pipe would block the door.
    const auto o = run_binary(s);
    // The write end is closed before the read so that the reader can meet end of file after the
    // last byte.
    close(pipe_fds[1]);
    const std::string got = fixtures::read_available(pipe_fds[0]);
    close(pipe_fds[0]);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_EQ(o.log, "");
    EXPECT_NE(got.find(": start: drop file DOOR.SYS, node 7, caller JOHN Q SMITH, line local on no host line\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find(": close: logoff \"Now - on to the Door...Please Wait\", exit code 0\n"), std::string::npos)
        << got;
}
