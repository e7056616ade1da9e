// The front end's own sequence, run through its main() on the simulated machine.
#include <gtest/gtest.h>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

// It is called in the scenario's child process, so whatever ends it there ends the child and not
// the test program.
int pelmorax_main(int argc, char** argv);

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;
using namespace std::chrono_literals;

namespace {

// Runs the front end; it ends the process.
void run_front_end() {
    // Static writable arrays, because argv takes char* and a string literal is const; they also
    // stay valid in whatever runs as the process ends.
    static char arg0[] = "pelmorax";
    static char arg1[] = "door.sys";
    char* argv[] = {arg0, arg1, nullptr};
    pelmorax_main(2, argv);
}

}  // namespace

TEST(FrontEnd, ShowsTheAdvertForTheCallersTerminalAndRestoresThePageLength) {
    struct Case {
        std::string graphics;
        std::string shown;
    };
    // Both advert files are present in each case, so the graphics field of the drop file alone
    // decides which one is shown.
    for (const Case& c : {Case{"GR", "ANSI ADVERT"}, Case{"NG", "PLAIN ADVERT"}}) {
        Scenario s;
        s.files["door.sys"] = fixtures::door_sys("COM0:", c.graphics, 17);
        s.files["BBSG.PEL"] = "ANSI ADVERT\r\n";
        s.files["BBS.PEL"] = "PLAIN ADVERT\r\n";
        s.body = [] {
            // The check has to be an exit hook, set before the front end starts: nothing after
            // run_front_end() would be reached. 17 is the page length put in the drop file above.
            pc::machine().add_exit_hook([] { check("page_length at the end", page_length, 17); });
            run_front_end();
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.graphics;
        EXPECT_NE(o.screen_text().find(c.shown), std::string::npos) << o.screen_text();
        EXPECT_NE(o.screen_text().find("Now - on to the Door...Please Wait"), std::string::npos) << o.screen_text();
    }
}

namespace {

// The front end on a remote call on COM1, with both adverts, where the
// door's process ends after the pause.
Scenario front_end_call(const std::string& graphics, std::vector<pc::LineEvent> script = {}, bool pauses = true) {
    Scenario s = fixtures::remote_call({.script = std::move(script)});
    s.files["door.sys"] = fixtures::door_sys("COM1:", graphics, 23);
    s.files["BBSG.PEL"] = "\x1b[1;33;40mANSI ADVERT\r\n";
    s.files["BBS.PEL"] = "PLAIN ADVERT\r\n";
    // The flag is captured by value because the body runs after this function has returned.
    s.body = [pauses] {
        if (pauses) {
            pc::machine().add_exit_hook([] {
                // Simulated nanoseconds become milliseconds, so a run must last at least 12 s;
                // UINT64_MAX leaves it without an upper limit.
                check_between("ms at the end: the pause was kept", pc::machine().now_ns() / 1000000, uint64_t{12000},
                              UINT64_MAX);
            });
        }
        run_front_end();
    };
    return s;
}

}  // namespace

TEST(FrontEnd, LastTextTheCallerSeesIsTheNoticeInColour13) {
    const auto o = run(front_end_call("GR"));
    EXPECT_EQ(o.exit_code, 0);
    const std::string notice = "\x1b[1;35;40mNow - on to the Door...Please Wait";
    // Without this guard a shorter capture would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(o.caller.size(), notice.size());
    // Comparing the tail, not searching, proves that nothing was sent after the notice, not even a
    // colour reset.
    EXPECT_EQ(o.caller.substr(o.caller.size() - notice.size()), notice);
    EXPECT_NE(o.caller.find("ANSI ADVERT"), std::string::npos);
    ASSERT_NE(o.screen_text().find("Now - on to the Door"), std::string::npos);
    // Bold magenta, 1;35;40, is attribute 5 + 8 = 13 on a black background. The assertion above
    // ensures that some row matches, so the loop cannot pass without checking one.
    for (int r = 0; r < 25; ++r) {
        if (const auto c = o.row(r).find("Now - on"); c != std::string::npos) {
            EXPECT_EQ(o.attr(r, static_cast<int>(c)), 13);
        }
    }
}

TEST(FrontEnd, NoCarrierAtOpenSkipsTheAdvertAndEndsWithCode1) {
    // The pause check is off because this call ends before any pause, so the 12 s minimum would
    // not hold.
    Scenario s = front_end_call("GR", {fixtures::modem_lines(0s, {.dcd = 0})}, false);
    // run() itself fails the test on another exit code, so none is compared below.
    s.expected_exit = 1;
    const auto o = run(s);
    EXPECT_EQ(o.caller, "");
    EXPECT_EQ(o.screen_text().find("ADVERT"), std::string::npos);
    EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
}

TEST(FrontEnd, CarrierLostDuringThePauseStillPausesAndEndsWithCode0) {
    // Carrier drops at 3 s, after the advert has gone out but before the notice. The default 12 s
    // check stays on, which proves the pause is not cut short.
    const auto o = run(front_end_call("NG", {fixtures::modem_lines(3s, {.dcd = 0})}));
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_NE(o.caller.find("PLAIN ADVERT"), std::string::npos);
    EXPECT_EQ(o.caller.find("CARRIER LOST"), std::string::npos);  // shown locally only
    EXPECT_EQ(o.caller.find("Now - on"), std::string::npos);
    EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
}

// The close waits for a caller still on line to take the last words: held
// by the caller's XOFF at the end of the pause, the notice goes once the
// caller's next byte lifts the hold, and the door ends after it. A certain
// hang-up meanwhile ends the wait at once, and a hold that never lifts is
// let go at the keyboard limit.
TEST(FrontEnd, TheCloseWaitsForACallerStillThereToTakeTheNotice) {
    struct Case {
        const char* name;
        std::string caller;  // DOORKIT_HOST
        long ends_from_ms, ends_by_ms;
        bool notice;  // the caller got it
    };
    const Case cases[] = {
        {"XOFF, then a key", "11000:XOFF,20000:SEND=x", 20000, 21000, true},
        {"XOFF, then a hang-up", "11000:XOFF,20000:HANGUP", 20000, 21000, false},
        {"XOFF for good", "11000:XOFF", 300000, 320000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);
        Scenario s;
        s.program = PELMORAX_BINARY;
        s.machine.log_ports = false;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
        s.files["BBS.PEL"] = "PLAIN ADVERT\r\n";
        s.args = {"DOOR.SYS"};
        s.stdin_fd = s.stdout_fd = line.door;
        s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_LOG", "calls.log"}, {"DOORKIT_HOST", c.caller},
                 {"DOORKIT_PEER", std::to_string(line.caller)}};
        s.handed_fds = {line.caller};
        const auto o = scenario::run_binary(s);
        line.caller = -1;  // closed once handed

        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_GE(o.number("host_ms"), c.ends_from_ms);
        EXPECT_LE(o.number("host_ms"), c.ends_by_ms);
        EXPECT_EQ(o.caller.ends_with("Now - on to the Door...Please Wait"), c.notice) << o.caller;
        EXPECT_NE(o.screen_text().find("Now - on to the Door...Please Wait"), std::string::npos);
    }
}
