// The transmitter under hardware flow control: CTS (or DCD) falling and
// rising again at every point of the transmit path, whatever the main line
// is waiting in, must never leave output stuck in the queue.
#include <gtest/gtest.h>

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
