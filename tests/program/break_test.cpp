// Ctrl-Break ends a call at every wait: the host's SIGINT, and the sysop's
// Ctrl-C (the key word 0000h of a key script, as the terminal console makes
// it), at each prompt of the sample door and in the front end's display and
// pause, on a caller's socket. The door closes as after any break: logoff
// message 0 to the caller, nothing more asked, within a moment.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <unistd.h>

#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::file_text;
using scenario::run_binary;
using scenario::Scenario;

namespace {

struct Wait {
    const char* name;
    const char* program;
    std::string caller;  // DOORKIT_HOST items playing the caller up to the wait
    unsigned at_ms;      // well inside the wait
    const char* logoff;  // the program's message 0
    std::vector<const char*> not_after;  // what the caller would have been shown next
};

std::string big_screen() {
    std::string s;
    for (int i = 0; s.size() < (1u << 20); ++i) s += "Line " + std::to_string(i) + " of a long screen\r\n";
    return s;
}

}  // namespace

TEST(CtrlBreak, EndsTheCallAtEveryWait) {
    const char* sample = "Returning to system, Please wait...";
    const char* front = "Now - on to the Door...Please Wait";
    const Wait waits[] = {
        {"the name prompt", SAMPLEDOOR_BINARY, "", 2000, sample, {"Hello,"}},
        {"the More prompt", SAMPLEDOOR_BINARY, "1000:SEND=john\r", 3000, sample, {" used, "}},
        {"the yes/no prompt", SAMPLEDOOR_BINARY, "1000:SEND=john\r,2000:SEND=ns\r", 4000, sample,
         {"Press (Enter)"}},
        {"Press (Enter)", SAMPLEDOOR_BINARY, "1000:SEND=john\r,2000:SEND=ns\r,3000:SEND=\r", 5000, sample, {}},
        {"the front end's display", PELMORAX_BINARY, "0:STALL", 2000, front, {}},
        {"the front end's pause", PELMORAX_BINARY, "", 5000, front, {}},
    };
    for (const Wait& w : waits) {
        for (const bool host : {true, false}) {
            SCOPED_TRACE(std::string(host ? "SIGINT" : "the sysop's Ctrl-C") + " at " + w.name);
            fixtures::SocketPair line;
            ASSERT_GE(line.door, 0);
            Scenario s;
            s.machine.log_ports = false;  // millions of accesses for a large screen
            s.program = w.program;
            s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
            s.files["SAMPLE.TXT"] = file_text(std::string(EXAMPLES_DIR) + "/SAMPLE.TXT");
            const bool stalls = w.caller.rfind("0:STALL", 0) == 0;
            s.files["BBS.PEL"] = s.files["BBSG.PEL"] = stalls ? big_screen() : "An advert\r\n";
            s.args = {"DOOR.SYS"};
            s.stdin_fd = s.stdout_fd = line.door;
            const std::string at = std::to_string(w.at_ms);
            s.env = {{"DOORKIT_LINE", "stdio"},
                     {"DOORKIT_LOG", "calls.log"},
                     {"DOORKIT_PEER", std::to_string(line.caller)},
                     {"DOORKIT_HOST", w.caller + (host ? "," + at + ":INT" : "")}};
            if (!host) s.env["DOORKIT_KEYS"] = at + ":0000";
            s.handed_fds = {line.caller};
            const auto o = run_binary(s);
            line.caller = -1;  // closed once handed

            EXPECT_EQ(o.exit_code, 0) << o.log;
            const long ended_ms = o.number("host_ms");
            EXPECT_GE(ended_ms, w.at_ms);
            EXPECT_LE(ended_ms, w.at_ms + 1000);
            EXPECT_NE(o.screen_text().find(w.logoff), std::string::npos) << o.screen_text();
            ASSERT_TRUE(o.files.count("calls.log"));
            EXPECT_NE(o.files.at("calls.log").find(std::string("close: logoff \"") + w.logoff), std::string::npos)
                << o.files.at("calls.log");
            for (const std::string& seen : {o.screen_text(), o.log})
                EXPECT_EQ(seen.find("Keyboard Timeout"), std::string::npos) << seen;
            for (const char* later : w.not_after) EXPECT_EQ(o.caller.find(later), std::string::npos) << later;
            // A caller who has stopped reading is not waited for.
            if (!stalls) {
                EXPECT_NE(o.caller.find(w.logoff), std::string::npos) << o.caller;
            }
        }
    }
}

TEST(CtrlBreak, TheSysopsCtrlCOnTheTerminalConsoleDropsTheCaller) {
    fixtures::Pty terminal;
    ASSERT_GE(terminal.slave, 0);
    Scenario s;
    s.machine.simulated = false;  // the key comes when the prompt is seen
    s.machine.log_ports = false;
    s.program = SAMPLEDOOR_BINARY;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
    s.files["SAMPLE.TXT"] = "A screen\r\n";
    s.args = {"DOOR.SYS"};
    s.stdin_fd = s.stdout_fd = terminal.slave;
    s.env = {{"DOORKIT_CONSOLE", "tty"}, {"DOORKIT_LOG", "calls.log"}};
    std::string drawn;
    std::thread sysop([&] {
        // The prompt is drawn with its blank skipped: "Your", then "name?".
        while (drawn.find("name?") == std::string::npos)
            if (!fixtures::read_more(terminal.master, drawn, 30000)) return;
        (void)!write(terminal.master, "\x03", 1);
        // The screen keeps coming until the goodbye; none may stay unread.
        while (drawn.find("Returning") == std::string::npos)
            if (!fixtures::read_more(terminal.master, drawn, 30000)) return;
    });
    const auto o = run_binary(s);
    sysop.join();

    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_NE(o.screen_text().find("Returning to system, Please wait..."), std::string::npos) << o.screen_text();
    EXPECT_EQ(o.screen_text().find("Hello,"), std::string::npos) << o.screen_text();
    ASSERT_TRUE(o.files.count("calls.log"));
    EXPECT_NE(o.files.at("calls.log").find("close: logoff \"Returning to system, Please wait...\", exit code 0"),
              std::string::npos)
        << o.files.at("calls.log");
}
