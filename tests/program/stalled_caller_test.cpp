// A caller who stays connected but stops reading: the line holds the door
// back with CTS, the watchdog goes on counting, and the keyboard limit ends
// the call; a caller who reads again gets every byte.
#include <gtest/gtest.h>

#include <string>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/runner.h"

int pelmorax_main(int argc, char** argv);

using scenario::run;
using scenario::Scenario;
using namespace std::chrono_literals;

namespace {

std::string big_screen() {
    std::string s;
    for (int i = 0; s.size() < 300000; ++i) s += "Line " + std::to_string(i) + " of a long screen\r\n";
    return s;
}

Scenario stalled_call(std::vector<pc::LineEvent> script) {
    Scenario s = fixtures::remote_call({.script = std::move(script)});
    s.machine.log_ports = false;
    s.files["door.sys"] = fixtures::door_sys("COM1:", "NG", 23);
    s.files["BBS.PEL"] = big_screen();
    s.body = [] {
        pc::machine().add_exit_hook(
            [] { scenario::report("ms", static_cast<long>(pc::machine().now_ns() / 1000000)); });
        static char arg0[] = "pelmorax";
        static char arg1[] = "door.sys";
        char* argv[] = {arg0, arg1, nullptr};
        pelmorax_main(2, argv);
    };
    return s;
}

}  // namespace

TEST(StalledCaller, IsLetGoAtTheKeyboardLimit) {
    struct Case {
        const char* name;
        std::vector<pc::LineEvent> script;
        long last_input_ms;
    };
    const Case cases[] = {
        {"silent", {fixtures::caller_reads(0s, false)}, 0},
        // Enough typing to fill the receive queue: the driver's XOFF goes
        // out past the held output, waiting for THR with interrupts off.
        {"typing", {fixtures::caller_reads(0s, false), fixtures::caller_sends(10s, std::string(60, 'k'))}, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = run(stalled_call(c.script));
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_NE(o.screen_text().find("Automatic disconnect, Keyboard Timeout!"), std::string::npos)
            << o.screen_text();
        // 5605 ticks (about 308 s) after the last input.
        EXPECT_GE(o.number("ms"), c.last_input_ms + 300000);
        EXPECT_LE(o.number("ms"), c.last_input_ms + 320000);
        EXPECT_EQ(o.caller, "");  // the caller took nothing
    }
}

TEST(StalledCaller, WhoReadsAgainGetsEveryByteInOrder) {
    const auto o = run(stalled_call({fixtures::caller_reads(0s, false), fixtures::caller_reads(60s, true)}));
    EXPECT_EQ(o.exit_code, 0);
    const std::string screen = big_screen();
    EXPECT_NE(o.caller.find(screen), std::string::npos);
    EXPECT_NE(o.caller.find("Now - on to the Door...Please Wait"), std::string::npos);
    EXPECT_GE(o.number("ms"), 60000 + 12000);
}
