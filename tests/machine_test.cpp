// The virtual PC core: interrupt delivery, the 8259's priorities, the timer on
// the simulated clock, and DOS files, memory, date and time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "tests/runner.h"

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;

namespace {

// The timer vector as it stood before a test hooked it. It must be filled before setvect makes the
// new handler live, since every tick is passed on through it.
pc::Handler chained_timer;
long ticks_seen;
// Entries that found the interrupt flag set. The processor clears the flag as it takes an
// interrupt, so this has to stay at 0.
long if_on_in_handler;

void counting_timer(pc::Regs& r) {
    ++ticks_seen;
    if (pc::save_flags() & pc::flag::interrupt) ++if_on_in_handler;
    // No end-of-interrupt is sent here; the rest of the tick's work, the BIOS tick count among it,
    // is left to the chained handler.
    pc::chain(chained_timer, r);
}

// Opens a file through 21h/3Dh. DOS reports a failure in the carry flag with the code in AX: the
// result is then -1 and *error the code. On success the result is the handle and *error is 0.
int16_t dos_open(const char* path, uint8_t mode, uint16_t* error) {
    pc::Regs r;
    r.ax.set_h(0x3D);
    r.ax.set_l(mode);
    r.ptr = const_cast<char*>(path);
    pc::intr(0x21, r);
    *error = (r.flags & pc::flag::carry) ? r.ax.x : 0;
    return (r.flags & pc::flag::carry) ? -1 : static_cast<int16_t>(r.ax.x);
}

}  // namespace

TEST(Machine, TimerTicksFollowTheSimulatedClockAndReachAChainedHandler) {
    Scenario s;
    s.body = [] {
        chained_timer = pc::getvect(0x08);
        pc::setvect(0x08, counting_timer);
        pc::delay(1000);
        check("ticks after 1 s: 1000 ms / 54.925 ms", ticks_seen, 18);
        // A host stall: the clock jumps past ten ticks with no safe point in
        // between; the next safe point delivers all of them, in order.
        auto& clock = static_cast<pc::SimClock&>(pc::machine().clock());
        // Ten periods add 549 ms to the 1000 already gone: 1549 / 54.925 is 28.2, hence the 28
        // ticks and 1549 ms checked below.
        clock.advance_to(clock.now_ns() + 10 * 54925402ull);
        // The value read does not matter; a port access is a safe point, where interrupts that
        // fell due are delivered.
        pc::inportb(0x21);
        check("ticks after the stall", ticks_seen, 28);
        check("BIOS tick count", pc::bios_ticks(), 28);
        check("handlers entered with interrupts on", if_on_in_handler, 0);
        check("ms", pc::machine().now_ns() / 1000000, 1549);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Machine, AWaitingMachineBatchesTicksYetCountsEveryOneAndWakesAtOnceForAKey) {
    // Twelve seconds of waiting, a key typed at 2.5 s read by 16h/00h in
    // between: with ticks batched a second at a time the waits fall from one
    // a tick to one a second, and nothing else changes.
    struct Case {
        int64_t batch_ns;
        uint64_t least_waits, most_waits;
    };
    // 12000 ms / 54.925 ms is 218.5, so 218 ticks fall due in both cases. Without batching each of
    // them costs at least one wait; with a batch of one second less one tick period, 12 to 14
    // waits cover them all.
    for (const Case c : {Case{0, 218, 1000}, Case{1'000'000'000ll - 54'925'401ll, 12, 14}}) {
        Scenario s;
        s.machine.tick_batch_ns = c.batch_ns;
        s.script.keys = {{2'500'000'000ull, 0x1E61}};
        s.body = [c] {
            ticks_seen = 0;
            chained_timer = pc::getvect(0x08);
            pc::setvect(0x08, counting_timer);
            pc::Regs r;
            r.ax.set_h(0x00);
            // 16h/00h blocks until a key is there. Returning at 2500 ms shows that the key cuts a
            // batch short.
            pc::intr(0x16, r);
            check("key", r.ax.x, 0x1E61);
            check("ms when the key is read", pc::machine().now_ns() / 1000000, 2500);
            pc::delay(9500);
            check("ticks in 12 s of 54.925 ms", ticks_seen, 218);
            check("BIOS tick count", pc::bios_ticks(), 218);
            check_between("waits", pc::machine().waits(), c.least_waits, c.most_waits);
        };
        EXPECT_EQ(run(s).exit_code, 0) << c.batch_ns;
    }
}

namespace {
std::string order;
void irq3_handler(pc::Regs&) {
    order += "3";
    pc::outportb(0x20, 0x20);
}
void irq0_handler(pc::Regs&) {
    order += "0<";
    // While IRQ 0 is in service, IRQ 3 must wait even with interrupts on.
    pc::machine().pic().set_line(3, true);
    // With the flag on, only the 8259's priorities keep IRQ 3 back. Without this line the order
    // would come out right even if they were ignored.
    pc::enable();
    pc::inportb(0x21);
    // Written before the end-of-interrupt, so that an IRQ 3 let in too early would show as 0<3>.
    order += ">";
    pc::outportb(0x20, 0x20);
}
}  // namespace

TEST(Machine, LowerPriorityIrqWaitsWhileHigherIsInService) {
    Scenario s;
    s.body = [] {
        pc::setvect(0x0B, irq3_handler);
        pc::setvect(0x08, irq0_handler);
        // 0xF6 is 1111 0110 in binary: a clear bit lets its line through, here bits 0 and 3.
        pc::outportb(0x21, 0xF6);  // unmask IRQ 0 and 3
        pc::delay(60);             // one tick falls due
        check("order of the handlers", order, "0<>3");
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Machine, DisabledInterruptsHoldDeliveryUntilEnabled) {
    Scenario s;
    s.body = [] {
        chained_timer = pc::getvect(0x08);
        pc::setvect(0x08, counting_timer);
        pc::disable();
        pc::delay(200);  // time goes on while the ticks wait
        // A safe point with the flag off. Three whole ticks fit into 200 ms (200 / 54.925 = 3.6),
        // and none may come through here.
        pc::inportb(0x21);
        check("ticks while disabled", ticks_seen, 0);
        pc::enable();
        // The ticks held back are delivered one by one; a single pending bit for the line would
        // leave just one of the three.
        check("ticks once enabled", ticks_seen, 3);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Machine, DosFilesShareAsTheirModesSay) {
    Scenario s;
    s.files["DATA.BIN"] = "abcdef";
    s.body = [] {
        uint16_t err = 0;
        const int16_t a = dos_open("DATA.BIN", pc::open_mode::read_write | pc::open_mode::deny_all, &err);
        uint16_t err_second = 0, err_shared = 0, err_missing = 0;
        dos_open("DATA.BIN", pc::open_mode::read_write | pc::open_mode::deny_all, &err_second);
        dos_open("DATA.BIN", pc::open_mode::read | pc::open_mode::deny_none, &err_shared);
        dos_open("NOSUCH.BIN", pc::open_mode::read | pc::open_mode::deny_none, &err_missing);
        check("second deny-all open: sharing violation", err_second, 32);
        check("deny-none open while denied", err_shared, 32);
        check("missing file", err_missing, 2);

        // Seek, read and write through the first handle.
        pc::Regs r;
        r.ax.set_h(0x42);
        r.ax.set_l(0);
        r.bx.x = static_cast<uint16_t>(a);
        r.dx.x = 2;
        pc::intr(0x21, r);
        char buf[8] = {};
        r = {};
        r.ax.set_h(0x3F);
        r.bx.x = static_cast<uint16_t>(a);
        // Eight bytes are asked for and four are left, so the read comes back short; AX holds the
        // count, and the string below is cut to it.
        r.cx.x = 8;
        r.ptr = buf;
        pc::intr(0x21, r);
        check("read from offset 2", std::string(buf, r.ax.x), "cdef");
        r = {};
        // The read left the position at the end of the file, offset 6, so these two bytes are
        // appended.
        r.ax.set_h(0x40);
        r.bx.x = static_cast<uint16_t>(a);
        r.cx.x = 2;
        r.ptr = const_cast<char*>("XY");
        pc::intr(0x21, r);
        r = {};
        r.ax.set_h(0x3E);
        r.bx.x = static_cast<uint16_t>(a);
        pc::intr(0x21, r);
        // Once closed, deny-none opens are allowed again.
        dos_open("DATA.BIN", pc::open_mode::read | pc::open_mode::deny_none, &err);
        check("deny-none open after the close", err, 0);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.files.at("DATA.BIN"), "abcdefXY");
}

TEST(Machine, MemoryRequestsFailOnDemand) {
    Scenario s;
    s.machine.fail_alloc_sizes = {2048};
    // Refused requests count in the numbering too: the 2048 bytes are request 2, so the next 100
    // are request 3 and fail by number, though the same size was granted as request 1.
    s.machine.fail_alloc_calls = {3};
    s.body = [] {
        check("first request granted", pc::dos_alloc(100) != nullptr, true);
        check("request of a refused size granted", pc::dos_alloc(2048) != nullptr, false);
        check("third request granted", pc::dos_alloc(100) != nullptr, false);
        check("fourth request granted", pc::dos_alloc(100) != nullptr, true);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Machine, DosDateAndTimeFollowTheSimulatedClock) {
    Scenario s;
    s.machine.start = "1999-12-31 23:59:58";
    s.body = [] {
        // 23:59:58 plus 2.5 s is half a second past midnight, which carries through day, month and
        // year at once.
        pc::delay(2500);
        pc::Regs r;
        r.ax.set_h(0x2A);
        pc::intr(0x21, r);
        check("2Ah: year-month-day",
              std::to_string(r.cx.x) + "-" + std::to_string(r.dx.h()) + "-" + std::to_string(r.dx.l()), "2000-1-1");
        r = {};
        r.ax.set_h(0x2C);
        pc::intr(0x21, r);
        check("2Ch: hours:minutes:seconds.hundredths",
              std::to_string(r.cx.h()) + ":" + std::to_string(r.cx.l()) + ":" + std::to_string(r.dx.h()) + "." +
                  std::to_string(r.dx.l()),
              "0:0:0.50");
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Machine, ExitCodeReachesTheHost) {
    Scenario s;
    s.body = [] { pc::exit_process(7); };
    s.expected_exit = 7;
    EXPECT_EQ(run(s).exit_code, 7);
}

TEST(Machine, DosPathsAreNotCaseSensitive) {
    Scenario s;
    s.files.emplace("door.sys", "x");
    s.body = [] {
        uint16_t err = 0;
        constexpr uint8_t mode = pc::open_mode::read | pc::open_mode::deny_none;
        check("DOOR.SYS opens door.sys", dos_open("DOOR.SYS", mode, &err) >= 0, true);
        check("DOOR.SYZ opens", dos_open("DOOR.SYZ", mode, &err) >= 0, false);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

namespace {

// Asks without taking the key from the buffer: the zero flag comes back set when none waits.
bool key_waiting() {
    pc::Regs r;
    r.ax.set_h(pc::keyboard_fn::key_status);
    pc::intr(pc::vector_no::keyboard, r);
    return !(r.flags & pc::flag::zero);
}

// Whole seconds since midnight by the DOS clock. The value drops back to 0 at midnight, so
// differences hold only within one day.
int clock_seconds() {
    pc::Regs r;
    r.ax.set_h(pc::dos_fn::get_time);
    pc::intr(pc::vector_no::dos, r);
    return r.cx.h() * 3600 + r.cx.l() * 60 + r.dx.h();
}

// A timer handler that works on ports, as the kit's watchdog does.
void porting_timer(pc::Regs& r) {
    // Port accesses in the main loop count as work between polls. These are made inside an
    // interrupt and must not count, or the polling loops below would keep spinning.
    pc::inportb(pc::pic_port::mask);
    pc::outportb(0x80, 0);
    pc::chain(chained_timer, r);
}

}  // namespace

TEST(Machine, BusyPollsBecomeHaltsButPollsBetweenWorkNeverWait) {
    struct Case {
        const char* name;
        void (*pass)();  // one pass of a loop
        bool halts;      // the loop is taken to be waiting
    };
    // A loop that asks only for keys or the time is waiting and may be halted. One that also
    // writes a port, switches interrupts off and on, or makes another DOS call is doing work, and
    // a halt would cost it machine time.
    const Case cases[] = {
        {"keyboard polls only", [] { key_waiting(); }, true},
        {"clock readings only", [] { clock_seconds(); }, true},
        {"keyboard and clock", [] { key_waiting(); clock_seconds(); }, true},
        {"a port write between polls", [] { key_waiting(); pc::outportb(0x80, 1); }, false},
        {"a shared update between polls", [] { key_waiting(); pc::disable(); pc::enable(); }, false},
        {"a DOS call between polls", [] {
             key_waiting();
             pc::Regs r;
             r.ax.set_h(pc::dos_fn::get_date);
             pc::intr(pc::vector_no::dos, r);
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.body = [&c] {
            chained_timer = pc::getvect(pc::vector_no::timer);
            pc::setvect(pc::vector_no::timer, porting_timer);
            // Twenty ticks' worth of machine time, or 200000 passes when the
            // loop never waits.
            long passes = 0;
            // A halted loop ends by the clock, 1100 ms being just over 20 ticks; one that never
            // waits ends by the pass count, since its polls do not move the simulated clock.
            while (pc::machine().now_ns() < 1'100'000'000ull && passes < 200000) {
                c.pass();
                ++passes;
            }
            // The upper bound comes to 512 + 16 * 21 - 1 = 847 passes, far below the 200000 of a
            // loop that is never halted.
            if (c.halts)
                // A few hundred polls to notice, then a few per tick: handlers
                // that work on ports do not make the loop spin longer.
                check_between("passes", passes, 0L, 512L + 16 * 21 - 1);
            else
                check("passes: the clock never moved", passes, 200000);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(Machine, AWaitOnTheClockAloneEnds) {
    Scenario s;
    s.body = [] {
        const int start = clock_seconds();
        // The empty loop ends only because repeated clock readings are taken as waiting, which
        // lets time go on.
        while (clock_seconds() < start + 2) {
        }
        // The first reading may fall anywhere within its second, so two readings 2 apart lie
        // between 1 and 2 s from each other; the 55 ms allow for one tick more.
        check_between("ms", pc::machine().now_ns() / 1000000, uint64_t{1000}, uint64_t{2000 + 55});
    };
    EXPECT_EQ(run(s).exit_code, 0);
}
