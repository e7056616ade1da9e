#include "platform/devices/timer.h"

#include <algorithm>

#include "platform/devices/pic.h"

namespace pc {

uint64_t tick_time_ns(uint64_t n) {
    // Split so that the product never overflows 64 bits on long runs.
    const uint64_t cycles = n * kTickCycles;
    return (cycles / kPitHz) * 1000000000ull + (cycles % kPitHz) * 1000000000ull / kPitHz;
}

uint64_t first_tick_from(uint64_t ns) {
    uint64_t n = ns / tick_time_ns(1);
    while (tick_time_ns(n) < ns) ++n;
    while (n > 0 && tick_time_ns(n - 1) >= ns) --n;
    return n;
}

void Timer::reset() {
    next_tick_ = 1;
    next_tick_ns_ = tick_time_ns(1);
}

bool Timer::latched() const { return (pic_.irr() & (1u << kIrq)) != 0; }

void Timer::raise_due(uint64_t now) {
    if (now < next_tick_ns_ || latched()) return;
    // The 8259 latches the request on the rising edge.
    pic_.set_line(kIrq, true);
    pic_.set_line(kIrq, false);
    next_tick_ns_ = tick_time_ns(++next_tick_);
}

uint64_t Timer::deadline(uint64_t now) const { return latched() ? std::max(next_tick_ns_, now + 1) : next_tick_ns_; }

}  // namespace pc
