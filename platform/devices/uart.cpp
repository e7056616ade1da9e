// The UART's registers. Each port has a handler of its own on the bus, the
// register model below specialised for that offset, so that the accesses the
// kit makes for every byte (IER read, MCR write, MSR read, THR write) cost a
// few instructions over plain state.
#include "platform/devices/uart.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

constexpr uint64_t kBitsPerChar = 10;  // start, eight data, stop
constexpr uint32_t kDivisorClock = 115200;
constexpr uint8_t kPowerOnLcr = lcr_bit::word_8;  // eight data bits, no parity, one stop bit
constexpr uint32_t kNoPoll = 0xFFFFFFFF;  // no offset is FFFFh
constexpr uint16_t kNoQuietMcr = 0x100;  // no masked MCR value

uint64_t char_time_ns(uint32_t bps) { return bps ? kBitsPerChar * 1000000000ull / bps : 0; }

}  // namespace

Uart::Uart(Bus& bus, Pic& pic, Clock& clock, bool has_fifos, uint32_t line_bps)
    : bus_(bus),
      pic_(pic),
      clock_(clock),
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
    fifo_places_ = 1;
    set_thr_ipending(false);  // and the room THR takes at once
    timeout_ipending_ = false;
    tx_.clear();
    tsr_full_ = false;
    tsr_ = 0;
    tsr_done_ns_ = tx_free_ns_ = 0;
    rx_.clear();
    rsr_full_ = false;
    rsr_ = 0;
    rsr_done_ns_ = rx_next_ns_ = rx_not_before_ns_ = rx_activity_ns_ = 0;
    rts_just_rose_ = false;
    rx_stalled_ = false;
    lsr_polled_ = false;
    // The lines as they are now, with no change to report.
    msr_ = line_ ? static_cast<uint8_t>(line_lines_ & msr_bit::lines) : 0;
    poll_key_ = kNoPoll;
    update_quiet_mcr();
    update_irq();  // the interrupt line falls if it was up
}

uint8_t Uart::lsr_value() const {
    uint8_t v = lsr_errors_;
    if (!rx_.empty()) v |= static_cast<uint8_t>(lsr_bit::dr | rx_.front().errors);
    if (fifo_on_ && rx_.with_errors) v |= lsr_bit::fifo_error;
    if (tx_.empty()) v |= lsr_bit::thre;
    if (tx_.empty() && !tsr_full_) v |= lsr_bit::temt;
    return v;
}

size_t Uart::rx_trigger() const {
    static constexpr size_t levels[] = {1, 4, 8, 14};
    return levels[(fcr_ & fcr_bit::trigger_mask) >> 6];
}

// LSR and MSR: the same status register read again, unchanged and with
// nothing else done to the card, is the software waiting on the line.
inline uint8_t Uart::polled(uint16_t offset, uint8_t value) {
    const uint32_t key = poll_key(offset, value);
    if (key == poll_key_)
        bus_.idle_poll();
    else
        poll_key_ = key;
    return value;
}

void Uart::update_thr_room() {
    const bool plain = !(lcr_ & lcr_bit::dlab) && !thr_ipending_ && char_ns_ == 0;
    thr_room_ = plain ? fifo_places_ : 0;
}

void Uart::update_quiet_mcr() {
    const bool lines_shown = ((line_lines_ ^ msr_) & msr_bit::lines) == 0;
    quiet_mcr_ = (lines_shown && !(mcr_ & mcr_bit::loop)) ? mcr_ : kNoQuietMcr;
}

// The registers, one function each, the common case first: these are what
// the bus calls for every access. What is rare stays out of line.

inline uint8_t Uart::read_rbr() {
    poll_key_ = kNoPoll;
    if (lcr_ & lcr_bit::dlab) return static_cast<uint8_t>(divisor_ & 0xFF);
    uint8_t v = 0;
    if (!rx_.empty()) {
        v = rx_.front().byte;
        rx_.pop_front();
    }
    timeout_ipending_ = false;
    // A read starts the time-out's count afresh, which on a host line counts
    // only while a burst goes on.
    rx_activity_ns_ = char_ns_ || rsr_full_ ? clock_.now_ns() : 0;
    // The FIFO has room again: the next byte may come in.
    bus_.want_service();
    update_irq();
    return v;
}

inline uint8_t Uart::read_ier() {
    poll_key_ = kNoPoll;
    return (lcr_ & lcr_bit::dlab) ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
}

inline uint8_t Uart::read_iir() {
    poll_key_ = kNoPoll;
    // Software that takes its interrupts gets received bytes at their rise.
    lsr_polled_ = false;
    const auto v = static_cast<uint8_t>(iir_ | (fifo_on_ ? iir_bit::fifos : 0));
    // Reading the identification acknowledges a THR-empty interrupt.
    if ((iir_ & (iir_bit::no_int | iir_bit::id_mask)) == iir_bit::id_thri) {
        set_thr_ipending(false);
        update_irq();
    }
    return v;
}

inline uint8_t Uart::read_lsr() {
    const uint8_t v = lsr_value();
    if (v & lsr_bit::errors) clear_line_errors();
    // Software that waits on LSR for data (not on the transmitter) sees
    // each received byte as it comes.
    const bool waits_for_data = (v & (lsr_bit::dr | lsr_bit::thre)) == lsr_bit::thre;
    if (poll_key_ == poll_key(uart_reg::lsr, v) && waits_for_data) lsr_polled_ = true;
    return polled(uart_reg::lsr, v);
}

// Reading LSR clears the errors it showed; the receive FIFO's error bit
// stays while later characters carry errors.
void Uart::clear_line_errors() {
    lsr_errors_ = 0;
    if (!rx_.empty()) rx_.clear_front_errors();
    update_irq();
}

inline uint8_t Uart::read_msr() {
    // MSR with no change to report reads as it is and clears nothing; read
    // again, it is a poll.
    const uint8_t v = msr_;
    const uint32_t key = poll_key(uart_reg::msr, v);
    if ((v & msr_bit::deltas) || key == poll_key_) return read_msr_slow(v);
    poll_key_ = key;
    return v;
}

[[gnu::noinline]] uint8_t Uart::read_msr_slow(uint8_t value) {
    if (value & msr_bit::deltas) clear_modem_deltas();
    return polled(uart_reg::msr, value);
}

void Uart::clear_modem_deltas() {
    msr_ &= msr_bit::lines;
    update_irq();
}

inline void Uart::write_thr(uint8_t value) {
    poll_key_ = kNoPoll;
    // The common case, a byte into the FIFO's room on an unpaced line with
    // no THR-empty interrupt to withdraw: it waits for the next pass.
    if (tx_.count < thr_room_) {
        tx_.push_back(value);
        bus_.want_service();
        return;
    }
    write_thr_slow(value);
}

[[gnu::noinline]] void Uart::write_thr_slow(uint8_t value) {
    if (lcr_ & lcr_bit::dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        bus_.want_service();
        return;
    }
    // Only a paced line needs to know when the byte came. A byte written to
    // a full transmit FIFO is lost; THR without FIFOs is a latch, and a byte
    // written to it replaces the one waiting.
    if (tx_.size() < fifo_size())
        tx_.push_back(value, written_ns());
    else if (!fifo_on_)
        tx_.replace_back(value, written_ns());
    // The transmitter moves it on at the next pass.
    bus_.want_service();
    // The identification changes only when a THR-empty interrupt was
    // pending; the FIFO itself does not enter it.
    if (thr_ipending_) {
        set_thr_ipending(false);
        update_irq();
    }
}

void Uart::write_ier(uint8_t value) {
    poll_key_ = kNoPoll;
    bus_.want_service();
    if (lcr_ & lcr_bit::dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        return;
    }
    const uint8_t old = ier_;
    ier_ = value & ier_bit::mask;
    // Enabling the THR-empty interrupt while THR is empty raises it again;
    // disabling it withdraws a pending one.
    if (!(ier_ & ier_bit::thri))
        set_thr_ipending(false);
    else if (!(old & ier_bit::thri) && tx_.empty())
        set_thr_ipending(true);
    update_irq();
}

void Uart::write_fcr(uint8_t value) {
    poll_key_ = kNoPoll;
    if (!has_fifos_) return;  // the 8250/16450 has no FIFO control register
    bus_.want_service();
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
    if (tx_was_full && tx_.empty()) set_thr_ipending(true);
    fifo_on_ = on;
    fifo_places_ = on ? 16 : 1;
    update_thr_room();
    fcr_ = static_cast<uint8_t>(value & (fcr_bit::trigger_mask | fcr_bit::enable));
    update_irq();
}

void Uart::write_lcr(uint8_t value) {
    poll_key_ = kNoPoll;
    lcr_ = value;
    update_thr_room();
    bus_.want_service();
}

inline void Uart::write_mcr(uint8_t value) {
    poll_key_ = kNoPoll;
    // Written again unchanged, as the kit does before every byte: only the
    // modem lines are taken anew, and most often they are as they were.
    if ((value & mcr_bit::mask) == quiet_mcr_) return;
    write_mcr_slow(value);
}

[[gnu::noinline]] void Uart::write_mcr_slow(uint8_t value) {
    const uint8_t old = mcr_;
    mcr_ = value & mcr_bit::mask;
    if (mcr_ == old) {
        const uint8_t old_msr = msr_;
        take_modem_status(line_lines_);
        if (msr_ != old_msr) update_irq();
        return;
    }
    // In loop-back the modem outputs are held inactive.
    const uint8_t pins = (mcr_ & mcr_bit::loop) ? 0 : static_cast<uint8_t>(mcr_ & mcr_bit::outputs);
    const uint8_t old_pins = (old & mcr_bit::loop) ? 0 : static_cast<uint8_t>(old & mcr_bit::outputs);
    if (line_ && pins != old_pins) line_->set_modem_control(pins);
    if ((pins & mcr_bit::rts) && !(old_pins & mcr_bit::rts)) {
        rx_not_before_ns_ = clock_.now_ns() + programmed_char_ns();
        rts_just_rose_ = true;
    }
    take_modem_status(line_lines_);
    bus_.want_service();
    update_irq();
}

// LSR and MSR are factory test registers on write: ignored.
void Uart::write_ignored(uint8_t) { poll_key_ = kNoPoll; }

uint8_t Uart::read_scr() {
    poll_key_ = kNoPoll;
    return scr_;
}

void Uart::write_scr(uint8_t value) {
    poll_key_ = kNoPoll;
    scr_ = value;
}

template <uint16_t kOffset>
uint8_t Uart::read_port(void* uart, uint16_t) {
    auto* u = static_cast<Uart*>(uart);
    if constexpr (kOffset == uart_reg::rbr) return u->read_rbr();
    if constexpr (kOffset == uart_reg::ier) return u->read_ier();
    if constexpr (kOffset == uart_reg::iir) return u->read_iir();
    if constexpr (kOffset == uart_reg::lcr) {
        u->poll_key_ = kNoPoll;
        return u->lcr_;
    }
    if constexpr (kOffset == uart_reg::mcr) {
        u->poll_key_ = kNoPoll;
        return u->mcr_;
    }
    if constexpr (kOffset == uart_reg::lsr) return u->read_lsr();
    if constexpr (kOffset == uart_reg::msr) return u->read_msr();
    if constexpr (kOffset == uart_reg::scr) return u->read_scr();
}

template <uint16_t kOffset>
void Uart::write_port(void* uart, uint16_t, uint8_t value) {
    auto* u = static_cast<Uart*>(uart);
    if constexpr (kOffset == uart_reg::thr) u->write_thr(value);
    if constexpr (kOffset == uart_reg::ier) u->write_ier(value);
    if constexpr (kOffset == uart_reg::fcr) u->write_fcr(value);
    if constexpr (kOffset == uart_reg::lcr) u->write_lcr(value);
    if constexpr (kOffset == uart_reg::mcr) u->write_mcr(value);
    if constexpr (kOffset == uart_reg::lsr || kOffset == uart_reg::msr) u->write_ignored(value);
    if constexpr (kOffset == uart_reg::scr) u->write_scr(value);
}

const Bus::Reader Uart::kReaders[8] = {read_port<0>, read_port<1>, read_port<2>, read_port<3>,
                                       read_port<4>, read_port<5>, read_port<6>, read_port<7>};
const Bus::Writer Uart::kWriters[8] = {write_port<0>, write_port<1>, write_port<2>, write_port<3>,
                                       write_port<4>, write_port<5>, write_port<6>, write_port<7>};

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
    if (!changed) return update_quiet_mcr();
    uint8_t deltas = msr_ & msr_bit::deltas;
    if (changed & msr_bit::cts) deltas |= msr_bit::dcts;
    if (changed & msr_bit::dsr) deltas |= msr_bit::ddsr;
    if (changed & msr_bit::dcd) deltas |= msr_bit::ddcd;
    if ((old & msr_bit::ri) && !(lines & msr_bit::ri)) deltas |= msr_bit::teri;
    msr_ = static_cast<uint8_t>(lines | deltas);
    update_quiet_mcr();
}

// The line's modem lines moved: the card takes them at its next service (or
// at the next MCR write before it), as it would sample the pins.
void Uart::modem_lines_changed(uint8_t lines) {
    line_lines_ = lines;
    update_quiet_mcr();
    bus_.want_service();
}

// The receiver's interrupts, highest priority first; no_int when none is due.
uint8_t Uart::receiver_interrupt() const {
    const bool rx_ready = !rx_.empty() && (!fifo_on_ || rx_.size() >= rx_trigger());
    if ((ier_ & ier_bit::rlsi) && (lsr_errors_ || (!rx_.empty() && rx_.front().errors))) return iir_bit::id_rlsi;
    if ((ier_ & ier_bit::rdi) && rx_ready) return iir_bit::id_rdi;
    if ((ier_ & ier_bit::rdi) && timeout_ipending_) return iir_bit::id_cti;
    return iir_bit::no_int;
}

void Uart::update_irq() {
    // A receiver with nothing in it and no error or time-out has nothing to
    // say, as when the card only sends.
    uint8_t id = (rx_.count || lsr_errors_ || timeout_ipending_) ? receiver_interrupt() : iir_bit::no_int;
    if (id == iir_bit::no_int) {
        if ((ier_ & ier_bit::thri) && thr_ipending_)
            id = iir_bit::id_thri;
        else if ((ier_ & ier_bit::msi) && (msr_ & msr_bit::deltas))
            id = iir_bit::id_msi;
    }
    iir_ = id;
    // OUT2 enables the card's driver onto the bus; loop-back disconnects it.
    const bool level = !(id & iir_bit::no_int) && (mcr_ & mcr_bit::out2) && !(mcr_ & mcr_bit::loop);
    if (bound_ && level != irq_level_) {
        irq_level_ = level;
        pic_.set_line(irq_, level);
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
    uint8_t sent[sizeof tx_.bytes + 1];
    uint8_t spare[sizeof tx_.bytes];
    size_t n = 0;
    // An unpaced line takes everything waiting at once: the loop below would
    // pass each byte through the shift register within this same pass.
    if (char_ns_ == 0 && line_ && !tsr_full_ && !(mcr_ & mcr_bit::loop)) {
        if (tx_.empty()) return;
        const uint8_t* all = tx_.take_all(n, spare);
        tsr_ = all[n - 1];
        set_thr_ipending(true);
        line_->send(all, n);
        return;
    }
    for (;;) {
        if (!tsr_full_) {
            if (tx_.empty()) break;
            const uint8_t b = tx_.front();
            const uint64_t written_ns = char_ns_ ? tx_.front_written_ns() : 0;
            tx_.pop_front();
            tsr_ = b;
            tsr_full_ = true;
            tsr_done_ns_ = std::max(tx_free_ns_, written_ns) + char_ns_;
            if (tx_.empty()) set_thr_ipending(true);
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
            // A byte is only taken off the line while RTS is up and the FIFO
            // has room for it.
            if (!rts_up() || rts_just_rose_ || rx_.size() >= fifo_size() || line_->receive(&rsr_, 1) == 0) {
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
// character time after the one before, at the rate the software programmed,
// however late the pass that sees it come: a pass gives the program every
// byte that fell due since the last, each at its own time. A key typed
// alone is thus never held back, however fast the next follows.
//
// The host keeps what the caller types while RTS is low, as a modem with
// hardware flow control does; and the first byte after RTS rose comes a
// character time later and only once the program has waited, when software
// that opens the port (raising RTS, then reading RBR and resetting the
// FIFOs) is done with that however long the host kept it from running.
void Uart::receive_unpaced(uint64_t now_ns) {
    for (;;) {
        if (!rsr_full_) {
            if (!rts_up() || rts_just_rose_ || rx_.size() >= fifo_size()) {
                rx_stalled_ = true;
                return;
            }
            if (!take_from_line(rsr_)) {
                rx_next_ns_ = 0;  // the host had no more: the burst is over
                return;
            }
            rsr_full_ = true;
            // A byte that waited for RTS or for room comes once it may;
            // within a burst each follows the one before.
            const uint64_t from = rx_stalled_ || rx_next_ns_ == 0 ? std::max(now_ns, rx_next_ns_) : rx_next_ns_;
            rx_stalled_ = false;
            rsr_done_ns_ = std::max(from, rx_not_before_ns_);
        }
        if (now_ns < rsr_done_ns_) return;
        rsr_full_ = false;
        rx_next_ns_ = rsr_done_ns_ + programmed_char_ns();
        push_rx(rsr_, rsr_done_ns_);
    }
}

// The line's next byte: what was taken off it ahead of time first. The line
// is asked for a burst at once, so that the card knows when the burst will
// raise its interrupt (at the trigger level, or at its end) without a pass
// for every byte; the bytes taken ahead are still the line's, and come as
// they would have.
bool Uart::take_from_line(uint8_t& b) {
    if (ahead_.count < sizeof ahead_.bytes) {
        std::memmove(ahead_.bytes, ahead_.bytes + ahead_.head, ahead_.count);
        ahead_.head = 0;
        ahead_.count = static_cast<uint8_t>(
            ahead_.count + line_->receive(ahead_.bytes + ahead_.count, sizeof ahead_.bytes - ahead_.count));
        if (ahead_.count == 0) return false;
    }
    b = ahead_.bytes[ahead_.head++];
    --ahead_.count;
    return true;
}

uint64_t Uart::programmed_char_ns() const {
    // A divisor of 0 gives no rate at all; the power-on one stands in.
    const uint64_t divisor = divisor_ ? divisor_ : line_divisor_;
    return kBitsPerChar * 1000000000ull * divisor / kDivisorClock;
}

void Uart::advance(uint64_t now_ns) {
    receive(now_ns);
    transmit(now_ns);
    if (fifo_on_ && !rx_.empty() && !timeout_ipending_ && now_ns >= rx_activity_ns_ + rx_quiet_ns())
        timeout_ipending_ = true;
    update_irq();
}

// The silence after which the receiver's time-out comes: four characters.
// On a host line with no byte on its way the burst is over and it comes at
// once, since the host has said there is no more.
uint64_t Uart::rx_quiet_ns() const {
    if (char_ns_) return 4 * char_ns_;
    return rsr_full_ ? 4 * programmed_char_ns() : 0;
}

void Uart::serve_registers(uint64_t now_ns) {
    if (line_) take_modem_status(line_lines_);
    advance(now_ns);
}

uint64_t Uart::registers_deadline_ns() const {
    // A time already past means at once; no need to read the clock for it.
    uint64_t t = UINT64_MAX;
    if (tsr_full_) t = std::min(t, tsr_done_ns_);
    if (!tsr_full_ && !tx_.empty()) t = 0;
    // Loop-back cuts the receiver off the line: a byte on its way waits
    // there and is due only once the line is back.
    if (rsr_full_ && line_ && !(mcr_ & mcr_bit::loop)) t = std::min(t, rx_seen_ns());
    // No deadline for RTS having risen: the first wait after it ends at
    // once (about_to_wait asks for a pass), and one would only bring passes
    // with nothing to do for as long as the program does not wait.
    // On a host line the time-out cannot come while a byte is on its way:
    // each follows the one before within a character.
    if (fifo_on_ && !rx_.empty() && !timeout_ipending_ && (char_ns_ || !rsr_full_))
        t = std::min(t, rx_activity_ns_ + rx_quiet_ns());
    return t;
}

// When the byte on its way from a host line, and those the line handed over
// with it, next show: at the byte's arrival, unless the software takes
// received bytes by the FIFO's interrupt alone, which rises only once the
// FIFO reaches its trigger level, or at the end of the burst (and has not
// been seen waiting on LSR since it last read IIR). Until then
// nothing shows, and the bytes that fell due are given at once, each at
// its own time, by the pass at the interrupt's rise.
uint64_t Uart::rx_seen_ns() const {
    const bool by_interrupt = char_ns_ == 0 && fifo_on_ && (ier_ & ier_bit::rdi) &&
                              (mcr_ & (mcr_bit::out2 | mcr_bit::loop)) == mcr_bit::out2 && !rx_stalled_ &&
                              !lsr_polled_;
    const size_t trigger = rx_trigger();
    if (!by_interrupt) return rsr_done_ns_;
    // Risen already: nothing more shows until the software reads RBR.
    if (rx_.size() >= trigger) return UINT64_MAX;
    if (rx_.size() + 1 == trigger) return rsr_done_ns_;
    // The byte on its way and those taken ahead, one character apart.
    const size_t known = 1 + ahead_.count;
    const size_t to_trigger = trigger - rx_.size();
    return rsr_done_ns_ + (std::min(known, to_trigger) - 1) * programmed_char_ns();
}

void Uart::connect_line(SerialLine* line) {
    line_lines_ = line ? line->modem_status() : 0;
    if (line) line->watch_modem(this);
    take_modem_status(line_lines_);
    update_irq();
}

void Uart::about_to_wait() {
    if (!rts_just_rose_) return;
    rts_just_rose_ = false;
    // After the wait the line's bytes may come.
    bus_.want_service();
}

}  // namespace pc
