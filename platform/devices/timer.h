// The 8254's channel 0 as the kit sees it: the BIOS programs it for 65536
// input clocks a tick (about 18.2 ticks a second), and it raises IRQ 0 on
// the 8259 at every tick time, machine time counting from power-on. No
// program of the kit reprograms it or reads its counter, so nothing else of
// the 8254 is modelled.
//
// A tick is raised only once the one before it has been taken (its request
// no longer latched), so that a machine kept from running (a host stall, a
// wait) is given every tick that fell due, one after another and in order.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/devices/pic.h"

namespace pc {

constexpr uint64_t kPitHz = 1193182;     // the 8254's input clock
constexpr uint64_t kTickCycles = 65536;  // input clocks a tick, as the BIOS programs channel 0

// Nanosecond time of tick number `n`.
inline uint64_t tick_time_ns(uint64_t n) {
    // Split so that the product never overflows 64 bits on long runs.
    const uint64_t cycles = n * kTickCycles;
    return (cycles / kPitHz) * 1000000000ull + (cycles % kPitHz) * 1000000000ull / kPitHz;
}

// The first tick whose time is `ns` or later.
inline uint64_t first_tick_from(uint64_t ns) {
    uint64_t n = ns / tick_time_ns(1);
    while (tick_time_ns(n) < ns) ++n;
    while (n > 0 && tick_time_ns(n - 1) >= ns) --n;
    return n;
}

class Timer {
public:
    static constexpr int kIrq = 0;  // channel 0's output, as the PC wires it

    explicit Timer(Pic& pic) : pic_(pic) {}
    // Power-on: tick 1 comes next.
    void reset() {
        next_tick_ = 1;
        next_tick_ns_ = tick_time_ns(1);
    }

    // The next tick to raise, and its time.
    uint64_t next_tick() const { return next_tick_; }
    uint64_t next_tick_ns() const { return next_tick_ns_; }
    // The tick raised last is still latched in the 8259, holding the next back.
    bool latched() const { return (pic_.irr() & (1u << kIrq)) != 0; }
    // Raises IRQ 0 for the next tick once machine time `now` has reached it,
    // unless the one before is still latched.
    void raise_due(uint64_t now) {
        if (now < next_tick_ns_ || latched()) return;
        // The 8259 latches the request on the rising edge.
        pic_.set_line(kIrq, true);
        pic_.set_line(kIrq, false);
        next_tick_ns_ = tick_time_ns(++next_tick_);
    }
    // When the timer next has work: its next tick; while a tick is latched,
    // soon after `now`, so that the one after is looked at again then and
    // not at every safe point.
    uint64_t deadline(uint64_t now) const { return latched() ? std::max(next_tick_ns_, now + 1) : next_tick_ns_; }

private:
    Pic& pic_;
    uint64_t next_tick_ = 1;
    uint64_t next_tick_ns_ = tick_time_ns(1);
};

}  // namespace pc
