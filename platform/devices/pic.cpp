/*
 * Latches rising edges of device lines as requests and picks which to deliver. pending() only
 * chooses; acknowledge() must follow with the IRQ it returned, or the same request is offered
 * again. The in-service bit then holds back that level and lower ones until the program writes an
 * EOI.
 */
#include "platform/devices/pic.h"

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
    const uint8_t req = irr_ & static_cast<uint8_t>(~imr_);
    for (int irq = 0; irq < 8; ++irq) {
        const uint8_t bit = static_cast<uint8_t>(1u << irq);
        // Tested before the request, so a level cannot interrupt itself: with isr_ 10h and
        // requests 18h, IRQ 3 is returned; with requests 30h, -1.
        if (isr_ & bit) return -1;  // this or a higher level is in service
        if (req & bit) return irq;
    }
    return -1;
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
        // Non-specific EOI clears the highest-priority in-service bit.
        for (int irq = 0; irq < 8; ++irq) {
            const uint8_t bit = static_cast<uint8_t>(1u << irq);
            if (isr_ & bit) {
                isr_ &= static_cast<uint8_t>(~bit);
                break;
            }
        }
    } else if (value == pic_cmd::read_irr) {
        read_isr_ = false;
    } else if (value == pic_cmd::read_isr) {
        read_isr_ = true;
    }
}

}  // namespace pc
