// The timer watchdog (carrier samples, keyboard inactivity, the status-line
// refresh) and the Ctrl-Break handler.
#include <algorithm>
#include <cstdint>

#include "kit/lifecycle/power_on_reset.h"
#include "kit/serial/carrier.h"
#include "kit/serial/driver.h"

namespace {
constexpr uint16_t kFirstSampleIn = 10;
}  // namespace

uint16_t tick_count = 0;
uint16_t cd_countdown = kFirstSampleIn;
volatile uint16_t watchdog_busy = 0;
uint16_t cd_misses = 0;
uint8_t idle_seconds = 0;
uint8_t idle_minutes = 0;

namespace {

// The last carrier sample found DCD missing: the next one counts.
bool sample_missed = false;

constexpr uint16_t kTicksPerSecond = 19;  // counted seconds, 1.044 s
constexpr uint8_t kSecondsPerMinute = 59;
constexpr uint16_t kSampleEvery = 9;
constexpr uint16_t kMissesAllowed = 9;
constexpr uint8_t kFirstBeepMinute = 2;
constexpr uint8_t kDropMinute = 5;

void count_tick() {
    if (carrier_lost == 1) return;
    ++tick_count;
    if (!(local & 1)) {
        --cd_countdown;
        if (cd_countdown == 0) {
            cd_countdown = kSampleEvery;
            // Without a port there is no carrier to sample, and no base port
            // to read it from.
            sample_missed = (port_active & 1) && !(uart_in(uart_reg::msr) & msr_bit::dcd);
            // A modem's carrier may blip, and gets ten samples; a caller the
            // host knows to be gone is lost at the first.
            if (sample_missed && (++cd_misses > kMissesAllowed || pc::line_gone_for_certain())) {
                carrier_lost = 1;
                DUMP_USER = 1;
                return;
            }
        }
    }
    if (tick_count < kTicksPerSecond) return;
    tick_count = 0;
    if (++idle_seconds != kSecondsPerMinute) return;
    idle_seconds = 0;
    status_refresh = 1;
    ++idle_minutes;
    if (idle_minutes < kFirstBeepMinute) return;
    if (idle_minutes == kDropMinute) {
        timed_out = 1;
        direct_putc(ascii::bel);
        DUMP_USER = 1;
    } else {
        direct_putc(ascii::bel);
    }
}

// Tells the machine how many of the next ticks show nothing of this count:
// all up to the next minute mark, or the next carrier sample while the last
// one missed DCD. A carrier that goes reaches the machine as a change of the
// line, which wakes it, and the next tick says anew. (Once carrier is lost
// the counters stand still, and this says a minute at most all the same.)
void say_when_due() {
    uint32_t due = kTicksPerSecond * static_cast<uint32_t>(kSecondsPerMinute - idle_seconds) - tick_count;
    if (sample_missed && !(local & 1)) due = std::min<uint32_t>(due, cd_countdown);
    pc::idle_for_ticks(due - 1);
}

}  // namespace

void watchdog_tick(pc::Regs& r) {
    const uint16_t entry = pc::save_flags();
    pc::disable();
    // A suspended watchdog, or a tick that arrives while the body runs,
    // goes straight on to the previous handler.
    if ((watchdog_busy & 0xFF) != 1) {
        watchdog_busy = 1;
        pc::enable();
        count_tick();
        say_when_due();
        watchdog_busy = 0;
    }
    pc::enable();
    pc::restore_flags(entry);
    pc::chain(old_int08, r);
}

void reset_idle_timer() {
    const uint16_t flags = pc::save_flags();
    pc::disable();
    idle_seconds = 0;
    idle_minutes = 0;
    pc::restore_flags(flags);
}

void take_certain_carrier_loss() {
    if ((local & 1) || !(port_active & 1) || carrier_lost == 1) return;
    if (!pc::line_gone_for_certain() || (check_cd() & msr_bit::dcd)) return;
    carrier_lost = 1;
    DUMP_USER = 1;
}

void break_handler(pc::Regs&) { DUMP_USER = 1; }

void kit_reset::watchdog() {
    tick_count = 0;
    cd_countdown = kFirstSampleIn;
    watchdog_busy = 0;
    cd_misses = 0;
    idle_seconds = idle_minutes = 0;
    sample_missed = false;
}
