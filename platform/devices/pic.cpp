#include "platform/devices/pic.h"

#include <bit>

namespace pc {

Pic::Pic(Bus& bus) : bus_(bus), attention_(bus.attention) { reset(); }

void Pic::plug_in() { bus_.map(pic_port::command, 2, this, read_port, write_port); }

uint8_t Pic::read_port(void* pic, uint16_t port) { return static_cast<Pic*>(pic)->read(port); }
void Pic::write_port(void* pic, uint16_t port, uint8_t value) { static_cast<Pic*>(pic)->write(port, value); }

void Pic::reset() {
    // The BIOS leaves the timer and keyboard enabled and the rest masked.
    imr_ = 0xFC;
    irr_ = isr_ = lines_ = 0;
    read_isr_ = false;
}

void Pic::set_line(int irq, bool level) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level && !(lines_ & bit)) {
        irr_ |= bit;
        attention_.call();
    }
    // A falling line leaves its latched request in irr_; only acknowledge() or reset() removes it.
    if (level)
        lines_ |= bit;
    else
        lines_ &= static_cast<uint8_t>(~bit);
}

int Pic::pending() const {
    // The highest priority is the lowest bit: nothing is delivered when it
    // is in service (this or a higher level is).
    const uint8_t req = irr_ & static_cast<uint8_t>(~imr_);
    const unsigned any = req | isr_;
    if (any == 0) return -1;
    const int irq = std::countr_zero(any);
    return (isr_ >> irq) & 1 ? -1 : irq;
}

void Pic::acknowledge(int irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    irr_ &= static_cast<uint8_t>(~bit);
    isr_ |= bit;
}

uint8_t Pic::read(uint16_t port) const {
    if (port == pic_port::mask) return imr_;
    // The choice holds for every later read until another command changes it.
    return read_isr_ ? isr_ : irr_;
}

void Pic::write(uint16_t port, uint8_t value) {
    attention_.call();
    if (port == pic_port::mask) {
        imr_ = value;
        return;
    }
    if (value == pic_cmd::eoi) {
        // Non-specific EOI clears the highest-priority (lowest) in-service bit.
        isr_ &= static_cast<uint8_t>(isr_ - 1);
    } else if (value == pic_cmd::read_irr) {
        read_isr_ = false;
    } else if (value == pic_cmd::read_isr) {
        read_isr_ = true;
    }
}

}  // namespace pc
