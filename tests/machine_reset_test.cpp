// The platform's power-on reset: a call run after another in the same
// process, on a machine of its own, goes as it goes in a fresh process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "kit/doorkit.h"
#include "platform/bios/bios.h"
#include "platform/pc_services.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/key_words.h"
#include "tests/runner.h"

using namespace std::chrono_literals;
using scenario::Observed;
using scenario::Scenario;

namespace {

namespace key = fixtures::key;

Scenario pcboard_call(fixtures::Line line, const char* start) {
    Scenario s = fixtures::remote_call(std::move(line));
    s.machine.start = start;
    auto r = fixtures::pcboard_newer();
    r.put(125, "1");
    s.files["PCBOARD.SYS"] = r.bytes;
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "Line " + std::to_string(i) + " of the file\r\n";
    s.files["LONG.TXT"] = text;
    return s;
}

// The call whose run is compared: the caller types a line and answers the
// page prompt, the sysop pages the status line; the body tells which DOS
// handle a file gets and how far the BIOS has counted.
Scenario measured_call() {
    Scenario s = pcboard_call({.script = {fixtures::caller_sends(300ms, "hello\r"),
                                          fixtures::caller_sends(2s, "ns\r")}},
                              "2026-12-22 13:45:10");
    s.script.keys = {{pc::tick_time_ns(30), key::alt_h}, {pc::tick_time_ns(40), key::f9}};
    s.body = [] {
        static char dropfile[] = "PCBOARD.SYS", none[] = "";
        setenv("DOORKIT_LOG", "call.log", 1);
        page_length = 10;
        open_door(dropfile, none, none);
        get_cmdline();
        display_file("LONG.TXT");
        int16_t h = -1;
        pc::file_open("LONG.TXT", pc::open_mode::read, h);
        scenario::report("handle", h);
        pc::file_close(h);
        scenario::report("ticks", static_cast<long>(pc::bios_ticks()));
        sysop_exit_door = 1;
        close_door();
    };
    return s;
}

// The port log as text, one access a line, to compare whole.
std::string port_log(const Observed& o) {
    std::string text;
    for (const pc::PortAccess& a : o.ports)
        text += std::to_string(a.at_ns) + (a.write ? " w " : " r ") + std::to_string(a.port) + " " +
                std::to_string(a.value) + "\n";
    return text;
}

}  // namespace

// The call before leaves every kind of platform state behind: another UART
// (an 8250) and another date, crossing midnight; a file held open with all
// others denied; its own call log; and the host's SIGTERM, which ended it.
// The call after it sees none of that: what the caller, the screen, the
// port log, the files and the body saw is what a fresh process gives.
TEST(MachineReset, ACallAfterAnotherInTheSameProcessGoesAsInAFreshProcess) {
    const Observed fresh = scenario::run(measured_call());

    Scenario before = pcboard_call({.fifos = false, .script = {fixtures::caller_sends(100ms, "abc")}},
                                   "2026-12-31 23:59:58");
    before.files["HELD.DAT"] = "held";
    before.script.keys = {{pc::tick_time_ns(5), key::alt_h}};
    before.script.host = {{3'000'000'000ull, "TERM"}};
    before.body = [] {
        static char dropfile[] = "PCBOARD.SYS", none[] = "";
        setenv("DOORKIT_LOG", "first.log", 1);
        int16_t held = -1;
        const bool opened = pc::file_open("HELD.DAT", pc::open_mode::read | pc::open_mode::deny_all, held);
        scenario::check("HELD.DAT opened", opened, true);
        open_door(dropfile, none, none);
        get_cmdline();
        scenario::check("carrier lost at SIGTERM", carrier_lost, 1);
        close_door();
    };
    const Observed after = scenario::run_in_turn(before, measured_call());

    EXPECT_EQ(after.exit_code, fresh.exit_code);
    EXPECT_EQ(after.screen_text(), fresh.screen_text());
    EXPECT_EQ(after.attrs, fresh.attrs);
    EXPECT_EQ(after.cursor_row, fresh.cursor_row);
    EXPECT_EQ(after.cursor_col, fresh.cursor_col);
    EXPECT_EQ(after.bells, fresh.bells);
    EXPECT_EQ(after.caller, fresh.caller);
    EXPECT_EQ(after.caller_times, fresh.caller_times);
    EXPECT_EQ(port_log(after), port_log(fresh));
    EXPECT_FALSE(fresh.ports.empty());
    EXPECT_EQ(after.files, fresh.files);
    EXPECT_EQ(after.reports, fresh.reports);
    EXPECT_NE(fresh.caller.find("Line 9 of the file"), std::string::npos) << fresh.caller;
}
