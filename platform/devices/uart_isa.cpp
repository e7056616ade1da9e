// The serial card's wiring to the bus and the 8259: where it decodes, which
// IRQ its jumper selects, and the ports it answers. The registers behind
// the ports are uart.cpp's; the far side of the line is a host backend's.
#include "platform/devices/uart.h"

namespace pc {

Uart& plug_in_uart(Machine& m, bool has_fifos, uint32_t line_bps) {
    auto card = std::make_unique<Uart>(m, has_fifos, line_bps);
    Uart& uart = *card;
    const MachineConfig& c = m.config();
    if (c.uart_base) {
        uart.set_base(c.uart_base, c.uart_irq);
        m.map_ports(uart.base(), 8, &uart);
    } else {
        m.set_unclaimed_ports(&uart);
    }
    m.add_device(std::move(card));
    return uart;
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

bool Uart::bind(uint16_t port) {
    const uint16_t p = port & 0x3FF;
    if (bound_) return (p & 0x3F8) == base_;
    if (p < 0x100) return false;
    set_base(p, m_.config().uart_irq);
    return true;
}

uint8_t Uart::in(uint16_t port) {
    if (!bind(port)) return 0xFF;
    const uint16_t offset = port & 7;
    const bool polled = offset == uart_reg::lsr || offset == uart_reg::msr;
    if (!polled) {
        last_poll_offset_ = 0xFFFF;
        // IER is read for every byte the kit queues: no side effects to see to.
        if (offset == uart_reg::ier && !(lcr_ & lcr_bit::dlab)) return ier_;
        return read_reg(offset);
    }
    // MSR with no change to report reads as it is and clears nothing.
    const uint8_t v = offset == uart_reg::msr && !(msr_ & msr_bit::deltas) ? msr_ : read_reg(offset);
    // The same status register read again, unchanged and with nothing else
    // done to the card: the software is waiting on the line.
    if (offset == last_poll_offset_ && v == last_poll_value_) {
        m_.idle_poll(false);
    } else {
        last_poll_offset_ = offset;
        last_poll_value_ = v;
    }
    return v;
}

void Uart::out(uint16_t port, uint8_t value) {
    if (!bind(port)) return;
    last_poll_offset_ = 0xFFFF;
    const uint16_t offset = port & 7;
    // THR with nothing pending to withdraw, the kit's write of every byte.
    if (offset == uart_reg::thr && !(lcr_ & lcr_bit::dlab) && !thr_ipending_ && tx_.size() < fifo_size()) {
        tx_.push_back({value, char_ns_ ? m_.now_ns() : 0});
        return;
    }
    // MCR written again unchanged, as the kit does before every byte: only
    // the modem status is taken anew.
    if (offset == uart_reg::mcr && (value & mcr_bit::mask) == mcr_) {
        const uint8_t lines = line_ ? line_->modem_status() : 0;
        // Most often the lines are as they were, and there is nothing to take.
        if (!(mcr_ & mcr_bit::loop) && ((lines ^ msr_) & msr_bit::lines) == 0) return;
        const uint8_t old_msr = msr_;
        take_modem_status(lines);
        if (msr_ != old_msr) update_irq();
        return;
    }
    write_reg(offset, value);
}

}  // namespace pc
