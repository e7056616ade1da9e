// The serial card's wiring to the bus and the 8259: where it decodes, which
// IRQ its jumper selects, and the ports it answers. The registers behind
// the ports are uart.cpp's; the far side of the line is a host backend's.
#include "platform/devices/uart.h"

namespace pc {

void Uart::plug_in_at(uint16_t base, int irq) {
    set_base(base, irq);
    for (uint16_t offset = 0; offset < 8; ++offset)
        bus_.map(static_cast<uint16_t>(base_ + offset), 1, this, kReaders[offset], kWriters[offset]);
}

void Uart::plug_in_anywhere(int irq) {
    wanted_irq_ = irq;
    bus_.set_unclaimed(this, read_unbound, write_unbound);
}

int Uart::standard_irq(uint16_t base) {
    switch (base & 0x3F8) {
        case 0x3F8:
        case 0x3E8: return 4;
        case 0x2F8:
        case 0x2E8: return 3;
        default: return (base & 0x100) ? 4 : 3;
    }
}

void Uart::set_base(uint16_t base, int irq) {
    base_ = static_cast<uint16_t>(base & 0x3F8);
    irq_ = irq >= 0 ? irq : standard_irq(base_);
    bound_ = true;
    update_irq();
}

// The first access to a port nobody claimed, at 100h or above, binds the
// card there; its eight ports are then its own on the bus.
bool Uart::bind(uint16_t port) {
    const uint16_t p = port & Bus::kDecode;
    if (bound_) return (p & 0x3F8) == base_;
    if (p < 0x100) return false;
    plug_in_at(p, wanted_irq_);
    return true;
}

uint8_t Uart::read_unbound(void* uart, uint16_t port) {
    auto* u = static_cast<Uart*>(uart);
    if (!u->bind(port)) return 0xFF;
    return kReaders[port & 7](uart, port);
}

void Uart::write_unbound(void* uart, uint16_t port, uint8_t value) {
    auto* u = static_cast<Uart*>(uart);
    if (!u->bind(port)) return;
    kWriters[port & 7](uart, port, value);
}

}  // namespace pc
