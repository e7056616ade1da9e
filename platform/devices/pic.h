// The first 8259A interrupt controller, as the PC BIOS leaves it: edge
// triggered, fully nested (IRQ 0 highest), non-specific EOI. A request that
// latches, and every write to its ports, rings the safe points' attention,
// since either may let an interrupt through.
#pragma once

#include <cstdint>

#include "platform/devices/bus.h"
#include "platform/devices/pic_regs.h"

namespace pc {

class Pic {
public:
    // Rings `bus`'s attention; plug_in puts its ports (20h, 21h) on it.
    explicit Pic(Bus& bus);
    void plug_in();
    void reset();
    // A device's interrupt line. The request latches on the rising edge, so a
    // line held high raises one request until it falls and rises again.
    void set_line(int irq, bool level);
    // The IRQ to deliver now, or -1: highest-priority unmasked request above
    // everything in service.
    int pending() const;
    // Whether any unmasked request is latched at all (pending() may still
    // answer -1 for it).
    bool requested() const { return (irr_ & static_cast<uint8_t>(~imr_)) != 0; }
    // INTA: moves `irq` from request to in-service.
    void acknowledge(int irq);

    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value);

    uint8_t irr() const { return irr_; }

private:
    static uint8_t read_port(void* pic, uint16_t port);
    static void write_port(void* pic, uint16_t port, uint8_t value);

    Bus& bus_;
    Attention& attention_;
    uint8_t imr_ = 0;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t lines_ = 0;
    bool read_isr_ = false;
};

}  // namespace pc
