/*
 * Keeps two tables in step: claimed_, who answers a port, and route_, what an access calls.
 * Changes to the mapping, the unclaimed handler or the interceptor go through refill(), which
 * rebuilds both entries. An access then needs no decision of its own.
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
        refill(p);
    }
}

void Bus::refill(int port) {
    // A mapped port keeps its slot, so set_unclaimed() changes only the others.
    claimed_[port] = mapped_[port] ? claimed_[port] : unclaimed_;
    route_[port] = interceptor_.read ? interceptor_ : claimed_[port];
}

void Bus::map(uint16_t first, uint16_t count, void* device, Reader read, Writer write) {
    for (int i = 0; i < count; ++i) {
        // Addresses wrap at ten bits: 7F8h lands on 3F8h.
        const int p = (first + i) & kDecode;
        mapped_[p] = true;
        claimed_[p] = Slot{read, write, device};
        refill(p);
    }
}

void Bus::set_unclaimed(void* device, Reader read, Writer write) {
    unclaimed_ = Slot{read, write, device};
    for (int p = 0; p < kPorts; ++p) refill(p);
}

void Bus::intercept(void* owner, Reader read, Writer write) {
    interceptor_ = Slot{read, write, owner};
    for (int p = 0; p < kPorts; ++p) refill(p);
}

}  // namespace pc
