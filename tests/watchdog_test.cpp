// The timer watchdog and the Ctrl-Break handler on the simulated clock:
// carrier samples, the inactivity minutes and their beeps, and Ctrl-C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "platform/machine.h"
#include "platform/time/clock.h"
#include "tests/fixtures/caller_line.h"
#include "tests/runner.h"

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;
using namespace fixtures;

namespace {

// The modem lines at the time of PIT tick `tick` less a millisecond, so the
// change is in place for the watchdog's sample on that tick.
pc::LineEvent dcd_before_tick(uint64_t tick, int dcd) { return modem_lines(tick_time(tick) - 1ms, {.dcd = dcd}); }

void open_call(flag_t is_local) {
    local = is_local;
    port = 1;
    open_comm(1);
}

// Runs until `flag` is set (or `limit_ms` passes); the time it was set,
// -1 if it never was.
long wait_for(volatile flag_t& flag, uint64_t limit_ms) {
    const uint64_t limit = pc::machine().now_ns() + limit_ms * 1000000ull;
    while (!flag && pc::machine().now_ns() < limit) pc::halt();
    return flag ? static_cast<long>(pc::machine().now_ns()) : -1;
}

std::vector<uint64_t> bells_to_caller(const scenario::Observed& o) {
    std::vector<uint64_t> at;
    for (const auto& a : o.ports)
        if (a.write && a.port == kCom1 && a.value == 7) at.push_back(a.at_ns);
    return at;
}

long tick(uint64_t n) { return static_cast<long>(pc::tick_time_ns(n)); }

}  // namespace

TEST(Watchdog, CarrierIsLostAtTheTenthMissingSampleCountedOverTheWholeCall) {
    // Samples fall on the 10th tick after the hook and every 9th after that:
    // ticks 10, 19, 28, ... Misses are never forgiven by later good samples.
    struct Case {
        const char* name;
        std::vector<pc::LineEvent> script;
        long lost_at;
    };
    const Case cases[] = {
        {"ten misses in a row", {dcd_before_tick(19, 0)}, tick(19 + 9 * 9)},
        {"five, carrier back, five more",
         {dcd_before_tick(19, 0), dcd_before_tick(60, 1), dcd_before_tick(73, 0)},
         tick(73 + 4 * 9)},
        {"nine misses do not drop the call", {dcd_before_tick(19, 0), dcd_before_tick(95, 1)}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = c.script});
        s.body = [c] {
            open_call(0);
            check("ns when carrier_lost is set", wait_for(carrier_lost, 20000), c.lost_at);
            check("DUMP_USER", DUMP_USER, c.lost_at < 0 ? 0 : 1);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(Watchdog, SilentCallerHearsBeepsAtTheSecondToFourthMinuteAndIsDroppedAtTheFifth) {
    // A counted second is 19 ticks and a counted minute 59 of them: 1121 ticks.
    Scenario s = remote_call();
    s.body = [] {
        open_call(0);
        check("ns when status_refresh is set", wait_for(status_refresh, 100000), tick(1121));
        check("ns when timed_out is set", wait_for(timed_out, 400000), tick(5605));
        check("DUMP_USER", DUMP_USER, 1);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(bells_to_caller(o), (std::vector<uint64_t>{pc::tick_time_ns(2242), pc::tick_time_ns(3363),
                                                         pc::tick_time_ns(4484)}));
    EXPECT_EQ(o.caller, "\a\a\a");
    EXPECT_EQ(o.bells, 4);  // the fifth minute's bell is shown only locally
}

TEST(Watchdog, TicksBatchedASecondAtATimeCountTheSameMinutesAtMostASecondLate) {
    // As on the real clock: a waiting machine wakes about once a second and
    // is given the ticks that fell due meanwhile, in order.
    constexpr uint64_t kSecond = 1'000'000'000;
    Scenario s = remote_call();
    s.machine.tick_batch_ns = static_cast<int64_t>(kSecond - pc::tick_time_ns(1));
    s.body = [] {
        open_call(0);
        const long refresh = wait_for(status_refresh, 100000);
        check_between("ns when status_refresh is set", refresh, tick(1121), tick(1121) + long{kSecond});
        const long dropped = wait_for(timed_out, 400000);
        check_between("ns when timed_out is set", dropped, tick(5605), tick(5605) + long{kSecond});
        check("DUMP_USER", DUMP_USER, 1);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    const auto bells = bells_to_caller(o);
    ASSERT_EQ(bells.size(), 3u);
    const uint64_t due[] = {pc::tick_time_ns(2242), pc::tick_time_ns(3363), pc::tick_time_ns(4484)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(bells[i], due[i]);
        EXPECT_LE(bells[i], due[i] + kSecond);
    }
    EXPECT_EQ(o.caller, "\a\a\a");
    EXPECT_EQ(o.bells, 4);
}

TEST(Watchdog, AnyByteFromTheCallerRestartsTheInactivityCount) {
    // Ctrl-S arrives between the first and second minute marks; the tick
    // count is not reset, so the next counted second ends on tick 1824.
    Scenario s = remote_call({.script = {caller_sends(tick_time(1820), "\x13")}});
    s.body = [] {
        open_call(0);
        for (int i = 0; i < 23; ++i) pc::delay(10000);
    };
    const auto o = run(s);
    const uint64_t first_minute = 1824 + 58 * 19;
    EXPECT_EQ(bells_to_caller(o), (std::vector<uint64_t>{pc::tick_time_ns(first_minute + 1121)}));
}

TEST(Watchdog, CallsWithoutCarrierOrWithASuspendedWatchdogAreNeverTimedOut) {
    struct Case {
        const char* name;
        flag_t is_local;
        bool carrier;
        uint16_t busy;
        long timed_out_at;
        int bells;
    };
    const Case cases[] = {
        {"local call is timed out the same way", 1, true, 0, tick(5605), 4},
        {"no carrier at open", 0, false, 0, -1, 0},
        {"watchdog suspended", 0, true, 1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call();
        if (!c.carrier) s.script.line = {modem_lines(0ms, {.dcd = 0})};
        s.body = [c] {
            open_call(c.is_local);
            watchdog_busy = c.busy;
            const size_t opened = pc::machine().port_log().size();
            check("ns when timed_out is set", wait_for(timed_out, 400000), c.timed_out_at);
            check("carrier_lost", carrier_lost, c.carrier ? 0 : 1);
            // No carrier samples in a local call, and none on a port given up at open.
            check("port accesses after the open", pc::machine().port_log().size() - opened, 0);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.bells, c.bells);
        EXPECT_EQ(o.caller, "");
    }
}

TEST(Watchdog, CtrlBreakDropsTheCallerAndTheProgramCarriesOn) {
    Scenario s;
    s.body = [] {
        open_call(1);
        pc::machine().ctrl_break();
        pc::Regs r;
        r.ax.set_h(0x02);
        r.dx.set_l('x');
        pc::intr(0x21, r);
        check("DUMP_USER", DUMP_USER, 1);
        close_comm();
    };
    EXPECT_EQ(run(s).exit_code, 0);
}
