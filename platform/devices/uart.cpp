#include "platform/devices/uart.h"

#include <poll.h>

#include <algorithm>

namespace pc {

namespace {

constexpr uint64_t kBitsPerChar = 10;  // start, eight data, stop
constexpr uint32_t kDivisorClock = 115200;
constexpr uint8_t kPowerOnLcr = lcr_bit::word_8;  // eight data bits, no parity, one stop bit

uint64_t char_time_ns(uint32_t bps) { return bps ? kBitsPerChar * 1000000000ull / bps : 0; }

}  // namespace

Uart::Uart(Machine& m, bool has_fifos, uint32_t line_bps)
    : m_(m),
      has_fifos_(has_fifos),
      char_ns_(char_time_ns(line_bps)),
      // The divisor the host left programmed for the line's speed.
      line_divisor_(static_cast<uint16_t>(line_bps ? std::max<uint32_t>(1, kDivisorClock / line_bps) : 1)) {
    reset();
}

void Uart::reset() {
    ier_ = 0;
    iir_ = iir_bit::no_int;
    fcr_ = 0;
    lcr_ = kPowerOnLcr;
    mcr_ = 0;
    scr_ = 0;
    lsr_errors_ = 0;
    divisor_ = line_divisor_;
    fifo_on_ = false;
    thr_ipending_ = false;
    timeout_ipending_ = false;
    tx_.clear();
    tsr_full_ = false;
    tsr_ = 0;
    tsr_done_ns_ = tx_free_ns_ = 0;
    rx_.clear();
    rsr_full_ = false;
    rsr_ = 0;
    rsr_done_ns_ = rx_next_ns_ = rx_activity_ns_ = 0;
    // The lines as they are now, with no change to report.
    msr_ = line_ ? static_cast<uint8_t>(line_->modem_status() & msr_bit::lines) : 0;
    last_poll_offset_ = 0xFFFF;
    last_poll_value_ = 0;
    update_irq();  // the interrupt line falls if it was up
}

uint8_t Uart::lsr_value() const {
    uint8_t v = lsr_errors_;
    if (!rx_.empty()) v |= static_cast<uint8_t>(lsr_bit::dr | rx_.front().errors);
    if (fifo_on_ && std::any_of(rx_.begin(), rx_.end(), [](const RxChar& c) { return c.errors != 0; }))
        v |= lsr_bit::fifo_error;
    if (tx_.empty()) v |= lsr_bit::thre;
    if (tx_.empty() && !tsr_full_) v |= lsr_bit::temt;
    return v;
}

size_t Uart::rx_trigger() const {
    static constexpr size_t levels[] = {1, 4, 8, 14};
    return levels[(fcr_ & fcr_bit::trigger_mask) >> 6];
}

uint8_t Uart::read_reg(uint16_t offset) {
    const bool dlab = (lcr_ & lcr_bit::dlab) != 0;
    uint8_t v = 0;
    switch (offset) {
        case uart_reg::rbr:
            if (dlab) return static_cast<uint8_t>(divisor_ & 0xFF);
            if (!rx_.empty()) {
                v = rx_.front().byte;
                rx_.pop_front();
            }
            timeout_ipending_ = false;
            rx_activity_ns_ = char_ns_ ? m_.now_ns() : 0;
            break;
        case uart_reg::ier:
            return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
        case uart_reg::iir:
            v = static_cast<uint8_t>(iir_ | (fifo_on_ ? iir_bit::fifos : 0));
            // Reading the identification acknowledges a THR-empty interrupt.
            if ((iir_ & (iir_bit::no_int | iir_bit::id_mask)) != iir_bit::id_thri) return v;
            thr_ipending_ = false;
            break;
        case uart_reg::lcr: return lcr_;
        case uart_reg::mcr: return mcr_;
        case uart_reg::lsr:
            v = lsr_value();
            // Reading LSR clears the errors it showed; the receive FIFO's
            // error bit stays while later characters carry errors.
            if (!(v & lsr_bit::errors)) return v;
            lsr_errors_ = 0;
            if (!rx_.empty()) rx_.front().errors = 0;
            break;
        case uart_reg::msr:
            v = msr_;
            if (!(v & msr_bit::deltas)) return v;  // nothing to clear
            msr_ &= msr_bit::lines;
            break;
        default: return scr_;
    }
    update_irq();
    return v;
}

void Uart::write_reg(uint16_t offset, uint8_t value) {
    const bool dlab = (lcr_ & lcr_bit::dlab) != 0;
    switch (offset) {
        case uart_reg::thr:
            if (dlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
                return;
            }
            // Only a paced line needs to know when the byte came. A byte
            // written to a full transmit FIFO is lost; THR without FIFOs is
            // a latch, and a byte written to it replaces the one waiting.
            if (tx_.size() < fifo_size())
                tx_.push_back({value, char_ns_ ? m_.now_ns() : 0});
            else if (!fifo_on_)
                tx_.back() = {value, char_ns_ ? m_.now_ns() : 0};
            // The identification changes only when a THR-empty interrupt
            // was pending; the FIFO itself does not enter it.
            if (!thr_ipending_) return;
            thr_ipending_ = false;
            break;
        case uart_reg::ier: {
            if (dlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
                return;
            }
            const uint8_t old = ier_;
            ier_ = value & ier_bit::mask;
            // Enabling the THR-empty interrupt while THR is empty raises it
            // again; disabling it withdraws a pending one.
            if (!(ier_ & ier_bit::thri))
                thr_ipending_ = false;
            else if (!(old & ier_bit::thri) && tx_.empty())
                thr_ipending_ = true;
            break;
        }
        case uart_reg::fcr: {
            if (!has_fifos_) return;  // the 8250/16450 has no FIFO control register
            const bool on = (value & fcr_bit::enable) != 0;
            const bool tx_was_full = !tx_.empty();
            // The other bits are programmed only together with bit 0.
            if (!on) value = fcr_ & fcr_bit::trigger_mask;
            // Switching the FIFOs on or off resets both of them.
            if (on != fifo_on_ || (value & fcr_bit::clear_rx)) {
                rx_.clear();
                timeout_ipending_ = false;
            }
            if (on != fifo_on_ || (value & fcr_bit::clear_tx)) tx_.clear();
            if (tx_was_full && tx_.empty()) thr_ipending_ = true;
            fifo_on_ = on;
            fcr_ = static_cast<uint8_t>(value & (fcr_bit::trigger_mask | fcr_bit::enable));
            break;
        }
        case uart_reg::lcr: lcr_ = value; return;
        case uart_reg::mcr: {
            const uint8_t old = mcr_;
            mcr_ = value & mcr_bit::mask;
            // In loop-back the modem outputs are held inactive.
            const uint8_t pins = (mcr_ & mcr_bit::loop) ? 0 : static_cast<uint8_t>(mcr_ & mcr_bit::outputs);
            const uint8_t old_pins = (old & mcr_bit::loop) ? 0 : static_cast<uint8_t>(old & mcr_bit::outputs);
            if (line_ && pins != old_pins) line_->set_modem_control(pins);
            take_modem_status(line_ ? line_->modem_status() : 0);
            break;
        }
        case uart_reg::lsr:
        case uart_reg::msr: return;  // factory test registers: writes ignored
        default: scr_ = value; return;
    }
    update_irq();
}

void Uart::take_modem_status(uint8_t lines) {
    if (mcr_ & mcr_bit::loop) {
        // Loop-back wires DTR to DSR, RTS to CTS, OUT1 to RI and OUT2 to DCD.
        lines = 0;
        if (mcr_ & mcr_bit::dtr) lines |= msr_bit::dsr;
        if (mcr_ & mcr_bit::rts) lines |= msr_bit::cts;
        if (mcr_ & mcr_bit::out1) lines |= msr_bit::ri;
        if (mcr_ & mcr_bit::out2) lines |= msr_bit::dcd;
    }
    lines &= msr_bit::lines;
    const uint8_t old = msr_ & msr_bit::lines;
    const uint8_t changed = old ^ lines;
    if (!changed) return;
    uint8_t deltas = msr_ & msr_bit::deltas;
    if (changed & msr_bit::cts) deltas |= msr_bit::dcts;
    if (changed & msr_bit::dsr) deltas |= msr_bit::ddsr;
    if (changed & msr_bit::dcd) deltas |= msr_bit::ddcd;
    if ((old & msr_bit::ri) && !(lines & msr_bit::ri)) deltas |= msr_bit::teri;
    msr_ = static_cast<uint8_t>(lines | deltas);
}

void Uart::update_irq() {
    uint8_t id = iir_bit::no_int;
    const bool rx_ready = !rx_.empty() && (!fifo_on_ || rx_.size() >= rx_trigger());
    if ((ier_ & ier_bit::rlsi) && (lsr_errors_ || (!rx_.empty() && rx_.front().errors)))
        id = iir_bit::id_rlsi;
    else if ((ier_ & ier_bit::rdi) && rx_ready)
        id = iir_bit::id_rdi;
    else if ((ier_ & ier_bit::rdi) && timeout_ipending_)
        id = iir_bit::id_cti;
    else if ((ier_ & ier_bit::thri) && thr_ipending_)
        id = iir_bit::id_thri;
    else if ((ier_ & ier_bit::msi) && (msr_ & msr_bit::deltas))
        id = iir_bit::id_msi;
    iir_ = id;
    // OUT2 enables the card's driver onto the bus; loop-back disconnects it.
    const bool level = !(id & iir_bit::no_int) && (mcr_ & mcr_bit::out2) && !(mcr_ & mcr_bit::loop);
    if (bound_ && level != irq_level_) {
        irq_level_ = level;
        m_.pic().set_line(irq_, level);
    }
}

void Uart::push_rx(uint8_t b, uint64_t at_ns, uint8_t errors) {
    if (rx_.size() >= fifo_size()) {
        lsr_errors_ |= lsr_bit::oe;  // only loop-back can overrun: the line waits for room
        return;
    }
    rx_.push_back({b, errors});
    rx_activity_ns_ = at_ns;
    timeout_ipending_ = false;
}

void Uart::transmit(uint64_t now_ns) {
    // What leaves the shift register in this pass goes to the line in one
    // piece: the same bytes in the same order, one call instead of one a byte.
    uint8_t sent[sizeof tx_.slots / sizeof tx_.slots[0] + 1];
    size_t n = 0;
    // An unpaced line takes everything waiting at once: the loop below would
    // pass each byte through the shift register within this same pass.
    if (char_ns_ == 0 && line_ && !tsr_full_ && !(mcr_ & mcr_bit::loop)) {
        if (tx_.empty()) return;
        while (!tx_.empty()) {
            sent[n++] = tx_.front().byte;
            tx_.pop_front();
        }
        tsr_ = sent[n - 1];
        thr_ipending_ = true;
        line_->send(sent, n);
        return;
    }
    for (;;) {
        if (!tsr_full_) {
            if (tx_.empty()) break;
            const auto [b, written_ns] = tx_.front();
            tx_.pop_front();
            tsr_ = b;
            tsr_full_ = true;
            tsr_done_ns_ = std::max(tx_free_ns_, written_ns) + char_ns_;
            if (tx_.empty()) thr_ipending_ = true;
        }
        if (now_ns < tsr_done_ns_) break;
        // In loop-back a character sent with the break bit set arrives as a
        // break: all zeros, with the framing error a break always brings.
        if (mcr_ & mcr_bit::loop && (lcr_ & lcr_bit::set_break))
            push_rx(0, tsr_done_ns_, lsr_bit::bi | lsr_bit::fe);
        else if (mcr_ & mcr_bit::loop)
            push_rx(tsr_, tsr_done_ns_);
        else if (line_)
            sent[n++] = tsr_;
        tsr_full_ = false;
        tx_free_ns_ = tsr_done_ns_;
        if (n == sizeof sent) {
            line_->send(sent, n);
            n = 0;
        }
    }
    if (n) line_->send(sent, n);
}

void Uart::receive(uint64_t now_ns) {
    if (!line_ || (mcr_ & mcr_bit::loop)) return;
    if (char_ns_ == 0) {
        receive_unpaced(now_ns);
        return;
    }
    for (;;) {
        if (!rsr_full_) {
            // A byte is only taken off the line when the FIFO has room for it.
            if (rx_.size() >= fifo_size() || line_->receive(&rsr_, 1) == 0) {
                rsr_done_ns_ = std::max(rsr_done_ns_, now_ns);
                return;
            }
            rsr_full_ = true;
            rsr_done_ns_ += char_ns_;
        }
        if (now_ns < rsr_done_ns_) return;
        rsr_full_ = false;
        push_rx(rsr_, rsr_done_ns_);
    }
}

// A host line hands over a caller's burst all at once, where a modem would
// pass it on one character time apart; software written for a modem reads
// each byte before the next comes, and falls behind (and holds the caller
// off) when a whole burst lands in one pass. So the first byte the host
// hands over arrives at once, and each further byte it had waiting one
// character time after the one before, at the rate the software programmed.
// A key typed alone is thus never held back, however fast the next follows.
//
// The host keeps what the caller types until the software has enabled the
// received-data interrupt, as a modem with hardware flow control holds it
// while RTS is low: opening the port reads RBR and resets the FIFOs, and
// would otherwise throw away whatever was typed before.
void Uart::receive_unpaced(uint64_t now_ns) {
    for (;;) {
        if (!rsr_full_) {
            if (rx_.size() >= fifo_size() || !(ier_ & ier_bit::rdi)) return;
            if (line_->receive(&rsr_, 1) == 0) {
                rx_next_ns_ = 0;  // the host had no more: the burst is over
                return;
            }
            rsr_full_ = true;
            rsr_done_ns_ = std::max(now_ns, rx_next_ns_);
        }
        if (now_ns < rsr_done_ns_) return;
        rsr_full_ = false;
        rx_next_ns_ = rsr_done_ns_ + programmed_char_ns();
        push_rx(rsr_, now_ns);
    }
}

uint64_t Uart::programmed_char_ns() const {
    // A divisor of 0 gives no rate at all; the power-on one stands in.
    const uint64_t divisor = divisor_ ? divisor_ : line_divisor_;
    return kBitsPerChar * 1000000000ull * divisor / kDivisorClock;
}

void Uart::advance(uint64_t now_ns) {
    receive(now_ns);
    transmit(now_ns);
    if (fifo_on_ && !rx_.empty() && !timeout_ipending_ && now_ns >= rx_activity_ns_ + 4 * char_ns_)
        timeout_ipending_ = true;
    update_irq();
}

void Uart::service(uint64_t now_ns) {
    if (line_) take_modem_status(line_->modem_status());
    advance(now_ns);
}

uint64_t Uart::next_deadline_ns() const {
    // A time already past means at once; no need to read the clock for it.
    uint64_t t = UINT64_MAX;
    // A modem line that changed since the last look (the line's own service
    // came after this one's, or its fill moved CTS) is taken at once, so that
    // its interrupt is not left for whatever wakes the machine next.
    if (line_ && !(mcr_ & mcr_bit::loop) && ((line_->modem_status() ^ msr_) & msr_bit::lines)) return 0;
    if (tsr_full_) t = std::min(t, tsr_done_ns_);
    if (!tsr_full_ && !tx_.empty()) t = 0;
    // Loop-back cuts the receiver off the line: a byte on its way waits
    // there and is due only once the line is back.
    if (rsr_full_ && line_ && !(mcr_ & mcr_bit::loop)) t = std::min(t, rsr_done_ns_);
    if (fifo_on_ && !rx_.empty() && !timeout_ipending_) t = std::min(t, rx_activity_ns_ + 4 * char_ns_);
    return t;
}

void Uart::attach_line(std::unique_ptr<SerialLine> line) {
    if (line_) m_.remove_device(line_);
    line_ = line.get();
    if (line) m_.add_device(std::move(line));
    take_modem_status(line_ ? line_->modem_status() : 0);
    update_irq();
}

void Uart::shutdown() { transmit(UINT64_MAX); }

void Uart::observe(const std::string&) { transmit(UINT64_MAX); }

}  // namespace pc
