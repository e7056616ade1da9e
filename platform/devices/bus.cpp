/*
 * Fills the port tables that Bus::in and Bus::out index; map and set_unclaimed go through claim,
 * which puts a device straight into them or, while an interceptor is set, behind it in claimed_.
 */
#include "platform/devices/bus.h"

namespace pc {

namespace {

uint8_t floating_read(void*, uint16_t) { return 0xFF; }  // a floating ISA bus reads all ones
void floating_write(void*, uint16_t, uint8_t) {}

}  // namespace

void Bus::reset() {
    unclaimed_ = Slot{floating_read, floating_write, nullptr};
    interceptor_ = Slot{};
    for (int p = 0; p < kPorts; ++p) {
        mapped_[p] = false;
        route(p, unclaimed_);
    }
}

void Bus::claim(int port, const Slot& device) {
    if (!interceptor_.read) return route(port, device);
    claimed_[port] = device;
    route(port, interceptor_);
}

void Bus::map(uint16_t first, uint16_t count, void* device, Reader read, Writer write) {
    for (int i = 0; i < count; ++i) {
        // The sum wraps at ten bits: first 3FFh with count 2 maps ports 3FFh and 000h.
        const int p = (first + i) & kDecode;
        // Makes a later set_unclaimed pass this port by, until reset.
        mapped_[p] = true;
        claim(p, Slot{read, write, device});
    }
}

void Bus::set_unclaimed(void* device, Reader read, Writer write) {
    unclaimed_ = Slot{read, write, device};
    for (int p = 0; p < kPorts; ++p)
        if (!mapped_[p]) claim(p, unclaimed_);
}

// A second interceptor replaces the first and leaves claimed_ alone, as the tables then hold the
// first one's handlers, not the devices'.
void Bus::intercept(void* owner, Reader read, Writer write) {
    // What each port reaches now is its device, unless an interceptor is
    // there already.
    if (!interceptor_.read)
        for (int p = 0; p < kPorts; ++p) claimed_[p] = Slot{reader_[p], writer_[p], device_[p]};
    interceptor_ = Slot{read, write, owner};
    for (int p = 0; p < kPorts; ++p) route(p, interceptor_);
}

}  // namespace pc
