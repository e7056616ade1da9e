// BIOS time of day, interrupt 1Ah: the timer ticks since midnight
// (0040:006C), set from the clock at boot and counted by the BIOS 08h handler.
#include "platform/bios/bios.h"
#include "platform/devices/timer.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

constexpr uint32_t kTicksPerDay = 0x1800B0;  // what the BIOS counts from midnight to midnight

uint32_t ticks_at_boot = 0;
uint64_t days_reported = 0;  // midnights already told through AL

void bios_int1a(Regs& r) {
    Machine& m = machine();
    switch (r.ax.h()) {
        case time_fn::read_ticks: {  // 00h: CX:DX ticks since midnight, AL midnight passed
            // Reading the clock is a poll: a loop that only watches the time waits.
            m.scheduler().idle_poll(true);
            const uint64_t total = uint64_t{ticks_at_boot} + bios_ticks();
            const uint64_t days = total / kTicksPerDay;
            const auto ticks = static_cast<uint32_t>(total % kTicksPerDay);
            r.cx.x = static_cast<uint16_t>(ticks >> 16);
            r.dx.x = static_cast<uint16_t>(ticks & 0xFFFF);
            r.ax.set_l(days > days_reported ? 1 : 0);
            days_reported = days;
            return;
        }
        default:
            return;
    }
}

}  // namespace

void install_time_of_day(Machine& m) {
    const DateTime t = m.clock().local_time();
    const uint64_t centiseconds = ((uint64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
    ticks_at_boot = static_cast<uint32_t>(centiseconds * kPitHz / (kTickCycles * 100) % kTicksPerDay);
    days_reported = 0;
    m.set_vector(vector_no::time_of_day, bios_int1a);
}

}  // namespace pc
