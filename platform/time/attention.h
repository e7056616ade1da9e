// The doorbell of the machine's safe points.
#pragma once

#include <csignal>

namespace pc {

// What the main line's safe points look at, and the one thing they look at
// when nothing is due: anything that needs the machine at its next safe
// point (an interrupt request, a device with work, the clock's alarm, a host
// signal) rings it. Signal handlers ring it too, hence the plain flags.
struct Attention {
    // A safe point with interrupts enabled enters the machine.
    volatile std::sig_atomic_t look = 1;
    // ...and services the devices there (a pass).
    volatile std::sig_atomic_t pass = 1;
    void call() { look = 1; }
    void want_pass() {
        pass = 1;
        look = 1;
    }
};

}  // namespace pc
