// The transmitter under hardware flow control: CTS (or DCD) falling and
// rising again at every point of the transmit path, whatever the main line
// is waiting in, must never leave output stuck in the queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/remote_door.h"
#include "tests/runner.h"

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;
using namespace fixtures;

namespace {

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + i % 90);
    return s;
}

// What the main line does once the text is queued.
enum class Wait { queue_room, line_input, key_wait, pause };

const char* name(Wait w) {
    switch (w) {
        case Wait::queue_room: return "waiting for room in the queue";
        case Wait::line_input: return "in a line input";
        case Wait::key_wait: return "waiting for a key";
        case Wait::pause: return "in a pause";
    }
    return "";
}

constexpr auto kStart = 100ms;      // when the text is sent
constexpr auto kHeld = 50ms;        // how long the modem holds the line
constexpr auto kNotReading = 2s;    // how long the caller does not read
constexpr auto kCallerEnter = 6s;   // when the caller presses Enter, ending a key wait
constexpr uint32_t kBps = 115200;   // 87 us a character: a 15-byte burst lasts 1.3 ms

}  // namespace

// How the line holds the transmitter back for a while: the modem drops CTS
// or DCD, or the caller stops reading, and CTS falls once 16 KB wait for him
// (in the middle of the transmitter's bursts, with the queue full).
enum class Hold { cts, dcd, reader };

const char* name(Hold h) { return h == Hold::cts ? "CTS drops" : h == Hold::dcd ? "DCD drops" : "the caller stops reading"; }

TEST(FlowControl, OutputHeldByTheLineGoesOnOnceItIsBackWhateverTheDoorWaitsIn) {
    // From before the first byte to well past the first bursts, in steps
    // that fall at every phase of a burst.
    std::vector<std::chrono::microseconds> holds;
    for (int us = 0; us <= 4000; us += 130) holds.emplace_back(us);
    for (const bool fifos : {true, false}) {
        for (const Hold hold : {Hold::cts, Hold::dcd, Hold::reader}) {
            for (const Wait wait : {Wait::queue_room, Wait::line_input, Wait::key_wait, Wait::pause}) {
                for (const auto at : holds) {
                    SCOPED_TRACE(std::string(fifos ? "16550A, " : "8250, ") + name(hold) + " " +
                                 std::to_string(at.count()) + " us after the text, the door " + name(wait));
                    // A reader must leave more than the line holds plus the
                    // queue; a text longer than the queue keeps the door
                    // waiting for room in it.
                    const size_t size = hold == Hold::reader ? 26000 : wait == Wait::queue_room ? 6000 : 600;
                    const auto held = hold == Hold::reader ? std::chrono::nanoseconds(kNotReading) : kHeld;
                    const std::string text = pattern(size);
                    std::vector<pc::LineEvent> script;
                    if (hold == Hold::reader) {
                        script = {caller_reads(kStart + at, false), caller_reads(kStart + at + held, true)};
                    } else {
                        const Lines off = hold == Hold::dcd ? Lines{.dcd = 0} : Lines{.cts = 0};
                        const Lines on = hold == Hold::dcd ? Lines{.dcd = 1} : Lines{.cts = 1};
                        script = {modem_lines(kStart + at, off), modem_lines(kStart + at + kHeld, on)};
                    }
                    script.push_back(caller_sends(kCallerEnter, "\r"));
                    Scenario s = remote_call({.fifos = fifos, .bps = kBps, .script = script});
                    s.machine.log_ports = false;
                    s.body = [text, wait] {
                        open_remote_door(0, 0);
                        pc::delay(static_cast<uint16_t>(kStart / 1ms));
                        sio_puts(text.c_str());
                        char line[8];
                        switch (wait) {
                            case Wait::queue_room: break;
                            case Wait::line_input: input(line, sizeof line); break;
                            case Wait::key_wait: wait_keypress(); break;
                            case Wait::pause: pc::delay(static_cast<uint16_t>((kCallerEnter - kStart) / 1ms)); break;
                        }
                        check("timed_out", timed_out, 0);
                        check("carrier_lost", carrier_lost, 0);
                        // Long enough for the whole text at line speed.
                        pc::delay(3000);
                        check("bytes left in the queue", tqueue_len(), 0);
                    };
                    const auto o = run(s);
                    EXPECT_EQ(o.exit_code, 0);
                    ASSERT_EQ(o.caller.size(), text.size());
                    ASSERT_TRUE(o.caller == text) << "the bytes differ";
                    // Each byte in its character time once the line is back,
                    // however long the door goes on waiting.
                    const auto line_time = std::chrono::nanoseconds(10'000'000'000ull / kBps) * text.size();
                    const auto due = kStart + at + held + line_time + 2ms;
                    EXPECT_LE(o.caller_times.back(), static_cast<uint64_t>(std::chrono::nanoseconds(due).count()));
                }
            }
        }
    }
}

TEST(FlowControl, OutputHeldByTheCallersXoffGoesOnAfterHisNextByteEvenWhenOurXonWentOutMeanwhile) {
    // The caller fills the receive queue (we send XOFF), then holds our
    // output with his own XOFF; reading the queue down sends our XON while
    // his hold lasts; his next byte ends the hold.
    Scenario s = remote_call({.bps = kBps,
                              .script = {caller_sends(50ms, std::string(48, 'k')), caller_sends(100ms, "\x13"),
                                         caller_sends(400ms, "q")}});
    s.body = [] {
        open_remote_door(0, 0);
        pc::delay(200);
        sio_puts("held back");
        pc::delay(100);
        while (r_count() > 32) rqueue_get();
        // Past the caller's byte, with nothing more sent meanwhile.
        pc::delay(500);
        check("bytes left in the queue", tqueue_len(), 0);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "\x13\x11held back");
}

// The goodbye of a call ended while the caller is still there, with the
// transmit queue full at the moment: the sysop's F8 while the modem holds
// CTS down or the caller holds us with XOFF, and the inactivity time-out
// when the goodbye meets the queue's last place. Each goodbye arrives whole,
// and the close waits for the caller to take it (at 2400 bps about 17 s for
// all of it). A line whose carrier has gone gets no more of it, nor does a
// caller whose hold lasts ten seconds: the door ends all the same.
TEST(FlowControl, TheGoodbyeOfACallerStillThereArrivesWhole) {
    const std::string f8_goodbye = "\r\n\r\n\aSysop has requested your return to the board...";
    struct Case {
        const char* name;
        std::vector<pc::LineEvent> script;
        bool sysop_exit;      // F8 at 300 ms, else the caller idles into the time-out
        size_t queued;        // bytes queued before the wait
        std::string goodbye;  // after them; empty: not whole
        long ends_from_ms, ends_by_ms;
    };
    const Case cases[] = {
        {"F8 while CTS is down", {modem_lines(50ms, {.cts = 0}), modem_lines(2s, {.cts = 1})}, true, 4090,
         f8_goodbye, 17000, 20000},
        {"F8 while the caller holds us with XOFF", {caller_sends(50ms, "\x13"), caller_sends(2s, "\x11")}, true,
         4090, f8_goodbye, 17000, 20000},
        {"the time-out at the queue's last place", {}, false, 4080,
         "\r\n\r\n\aAutomatic disconnect, Keyboard Timeout!", 300000, 320000},
        {"F8 with the carrier gone", {modem_lines(50ms, {.dcd = 0})}, true, 4090, "", 300, 400},
        {"F8 while CTS stays down", {modem_lines(50ms, {.cts = 0})}, true, 4090, "", 10200, 10500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.bps = 2400, .script = c.script});
        s.machine.log_ports = false;
        if (c.sysop_exit) s.script.keys = {{300000000ull, 0x4200}};
        s.body = [c] {
            open_remote_door();
            sio_puts(pattern(c.queued).c_str());
            while (DUMP_USER != 1) wait_keypress();
            close_door();
            pc::machine().add_exit_hook([] {
                scenario::report("queued at the exit", tqueue_len());
                scenario::report("ms", static_cast<long>(pc::machine().now_ns() / 1000000));
            });
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_GE(o.number("ms"), c.ends_from_ms);
        EXPECT_LE(o.number("ms"), c.ends_by_ms);
        if (c.goodbye.empty()) {
            EXPECT_EQ(o.caller.find("Sysop has requested your return to the board..."), std::string::npos);
            continue;
        }
        // What was queued first, the time-out's warning bells (sent past
        // the queue) and then the goodbye.
        EXPECT_TRUE(o.caller.starts_with(pattern(c.queued)));
        EXPECT_EQ(o.caller.substr(std::min(o.caller.size(), c.queued)).find_first_not_of('\a'),
                  c.sysop_exit ? 0u : 3u);
        EXPECT_TRUE(o.caller.ends_with(c.goodbye)) << o.caller.substr(c.queued);
        EXPECT_EQ(o.number("queued at the exit"), 0);
    }
}
