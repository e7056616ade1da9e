// The interrupt-driven UART driver: a 64-byte receive queue filled by the COM
// interrupt, a 4096-byte transmit queue it empties, XON/XOFF both ways, the
// caller's Ctrl-K, and the taking over and handing back of the port.
#include <cstring>

#include "kit/lifecycle/power_on_reset.h"
#include "kit/serial/driver.h"
#include "kit/serial/fifo.h"

uint8_t ier_shadow = 0;
flag_t fifo_enabled = 0;
int16_t tx_busy = 0;
uint8_t tx_xoff = 0;
uint8_t rx_held = 0;
int16_t tx_refused = 0;
uint8_t rq_buf[kRqueueSize];
uint16_t rq_head = 0, rq_tail = 0, rq_count = 0;
uint8_t tq_buf[kTqueueSize];
uint16_t tq_head = 0, tq_tail = 0, tq_count = 0;
pc::Handler old_com_vector = nullptr, old_int08 = nullptr, old_int10 = nullptr, old_int21 = nullptr,
            old_int23 = nullptr;
uint8_t saved_lcr = 0, saved_mcr = 0, saved_pic_mask = 0;

namespace {

// IER values: the transmitter's states.
namespace ier_state {
constexpr uint8_t off = 0;
constexpr uint8_t idle = ier_bit::rdi | ier_bit::rlsi;                   // waiting for output
constexpr uint8_t sending = ier_bit::rdi | ier_bit::thri;                // fed by THR-empty interrupts
constexpr uint8_t held = ier_bit::rdi | ier_bit::msi;                    // waiting for CTS
constexpr uint8_t start = ier_bit::rdi | ier_bit::thri | ier_bit::rlsi;  // written to start sending; the state is then `sending`
static_assert(idle == 5 && sending == 3 && held == 9 && start == 7);
}  // namespace ier_state

// The identification of com_isr's service loop: bits 1 and 2 only, so that
// the FIFO time-out (bit 3) is served as received data.
constexpr uint8_t kIirServed = iir_bit::id_mask & ~iir_bit::timeout;
static_assert(kIirServed == 0x06 && (iir_bit::id_cti & kIirServed) == iir_bit::id_rdi);

constexpr uint8_t kFcrOn14 = fcr_bit::enable | fcr_bit::trigger_14;  // FIFOs on, receive trigger 14
constexpr uint8_t kFcrOn = fcr_bit::enable;
constexpr uint8_t kFcrOff = 0;
static_assert(kFcrOn14 == 0xC1 && kFcrOn == 0x01);

constexpr uint8_t kMcrAfterLoss = mcr_bit::dtr | mcr_bit::out2;  // of the saved MCR, after carrier loss
static_assert(kMcrAfterLoss == 0x09);
static_assert(lsr_bit::errors == 0x1E);

constexpr uint16_t kTqueueLast = kTqueueSize - 1;

// MCR = DTR, RTS and OUT2 (as line_ready writes it), then the MSR, of the
// UART at `base`.
inline uint8_t modem_status_at(uint16_t base) {
    pc::outportb(static_cast<uint16_t>(base + uart_reg::mcr), kMcrLines);
    return pc::inportb(static_cast<uint16_t>(base + uart_reg::msr));
}
// Whether the modem lines let a byte go: DCD and CTS both present.
constexpr uint8_t kMsrReady = msr_bit::dcd | msr_bit::cts;
inline bool lines_ready(uint8_t msr) { return (msr & kMsrReady) == kMsrReady; }
// The same, of the port's UART.
uint8_t modem_status_now();
bool line_ready();
// A flow-control byte to the caller before every queued one (interrupt side,
// or main line with interrupts off).
void send_urgent(uint8_t b);

constexpr uint16_t kRqueueDropAt = 63;
constexpr uint16_t kRqueueHoldAt = 48;
constexpr uint16_t kRqueueReleaseAt = 32;
constexpr int kFifoBurst = 15;

// A flow-control byte that found the transmit queue without a free place:
// it goes out before the queue instead, so no queued byte is overwritten. A
// later one replaces it, since only the newest XON/XOFF state matters.
uint8_t urgent_byte = 0;
bool urgent_pending = false;

// Both sizes are powers of two, so an index wraps by a mask.
static_assert((kRqueueSize & (kRqueueSize - 1)) == 0 && (kTqueueSize & (kTqueueSize - 1)) == 0);
constexpr uint16_t kRqueueMask = kRqueueSize - 1;
constexpr uint16_t kTqueueMask = kTqueueSize - 1;

uint16_t next_rq(uint16_t i) { return static_cast<uint16_t>((i + 1) & kRqueueMask); }
uint16_t next_tq(uint16_t i) { return static_cast<uint16_t>((i + 1) & kTqueueMask); }

void set_ier(uint8_t state) {
    ier_shadow = state;
    uart_out(uart_reg::ier, state);
}

bool tqueue_has_bytes() { return tq_count != 0 || urgent_pending; }

void send_next_byte() {
    if (urgent_pending) {
        urgent_pending = false;
        uart_out(uart_reg::thr, urgent_byte);
        return;
    }
    uart_out(uart_reg::thr, tq_buf[tq_tail]);
    tq_tail = next_tq(tq_tail);
    --tq_count;
}

void flush_TQUEUE() {
    const uint16_t flags = pc::save_flags();
    pc::disable();
    tq_count = tq_head = tq_tail = 0;
    urgent_pending = false;
    abort_output = 1;
    tx_busy = 0;
    pc::restore_flags(flags);
}

// Held, not idle, when the line is not ready: the modem-status interrupt
// of CTS or DCD coming back starts the transmitter again, whatever the main
// line is doing meanwhile. Idle, only more output would.
void tx_stop(uint8_t state) {
    set_ier(state);
    tx_busy = 0;
}

// With FIFOs: up to a burst of bytes, the line asked before each. Nothing
// else runs meanwhile (interrupts are off on both sides that call it), so
// the queue's tail and count are kept in registers and stored once.
void tx_fill_fifo() {
    int room = kFifoBurst;
    if (urgent_pending) {
        if (!line_ready()) return tx_stop(ier_state::held);
        urgent_pending = false;
        uart_out(uart_reg::thr, urgent_byte);
        --room;
    }
    const uint16_t base = com_base;
    const auto thr = static_cast<uint16_t>(base + uart_reg::thr);
    uint16_t tail = tq_tail;
    const uint16_t count = tq_count;
    const int burst = count < room ? count : room;
    // A queue that empties before the burst is over leaves the transmitter
    // idle; one that fills the burst exactly looks again at the next
    // THR-empty interrupt.
    uint8_t stop = count < room ? ier_state::idle : 0;
    int sent = 0;
    for (; sent < burst; ++sent) {
        if (!lines_ready(modem_status_at(base))) {
            stop = ier_state::held;
            break;
        }
        pc::outportb(thr, tq_buf[tail]);
        tail = next_tq(tail);
    }
    tq_tail = tail;
    tq_count = static_cast<uint16_t>(count - sent);
    if (stop) return tx_stop(stop);
    tx_busy = 1;
}

void tx_fill() {
    if (tx_xoff) return tx_stop(ier_state::idle);
    if (fifo_enabled) return tx_fill_fifo();
    if (!tqueue_has_bytes()) {
        tx_stop(ier_state::idle);
    } else if (!line_ready()) {
        tx_stop(ier_state::held);
    } else {
        send_next_byte();
        tx_busy = 1;
    }
}

void receive_byte(uint8_t lsr) {
    if (!(lsr & lsr_bit::dr)) return;
    const uint8_t b = uart_in(uart_reg::rbr);
    reset_idle_timer();
    if (b == ascii::ctrl_k) {
        set_ier(ier_state::idle);
        flush_TQUEUE();
        return;
    }
    if (b == ascii::xoff) {
        tx_xoff = 1;
        return;
    }
    if (tx_xoff) {
        tx_xoff = 0;  // any byte ends the caller's hold, and is consumed
        // A hold met outside the THR-empty path (the XON the main line sent
        // while the caller held us) left the transmitter idle with output
        // queued: the IER written at the end of com_isr starts it again.
        if (ier_shadow == ier_state::idle && tqueue_has_bytes()) ier_shadow = ier_state::sending;
        return;
    }
    if (rx_held) return;
    if (rq_count >= kRqueueDropAt) {
        rq_tail = next_rq(rq_tail);
        --rq_count;
    }
    rq_buf[rq_head] = b;
    rq_head = next_rq(rq_head);
    ++rq_count;
    if (rq_count >= kRqueueHoldAt) {
        rx_held = 1;
        send_urgent(ascii::xoff);
    }
}

void hold_path(uint8_t lsr) {
    set_ier(ier_state::held);
    receive_byte(lsr);
}

void thr_empty_path(uint8_t lsr) {
    if (!(lsr & lsr_bit::thre) || ier_shadow != ier_state::sending) {
        receive_byte(lsr);
        return;
    }
    if (!(uart_in(uart_reg::msr) & msr_bit::cts)) {
        hold_path(lsr);
        return;
    }
    tx_fill();
    if (tx_xoff == 1)
        hold_path(lsr);
    else
        receive_byte(lsr);
}

void detect_fifo() {
    uart_out(uart_reg::fcr, kFcrOn14);
    fifo_enabled = (uart_in(uart_reg::iir) & iir_bit::fifo_b7) ? 1 : 0;
}

// Decided from the IER as read from the UART at `base`: the THR-empty
// interrupt that IER 7 raises makes com_isr start sending.
void restart_transmitter(uint16_t base) {
    const auto ier = static_cast<uint16_t>(base + uart_reg::ier);
    if (!(pc::inportb(ier) & ier_bit::thri)) {
        ier_shadow = ier_state::sending;
        pc::outportb(ier, ier_state::start);
    }
}
void restart_transmitter() { restart_transmitter(com_base); }

// The last place is taken only by a byte offered to an empty queue, and a
// queue without a free place takes nothing.
bool tqueue_refuses() { return (tq_head == kTqueueLast && tq_tail < kTqueueLast) || tq_count >= kTqueueLast; }

void tqueue_put(uint8_t b) {
    const uint16_t flags = pc::save_flags();
    if (tqueue_refuses()) {
        ++tx_refused;
        return;
    }
    tq_buf[tq_head] = b;
    tq_head = next_tq(tq_head);
    pc::disable();
    ++tq_count;
    restart_transmitter();
    pc::restore_flags(flags);
}

// How many bytes the queue takes, from its state now, before it refuses
// one: where tqueue_refuses would, as head and count move on together.
uint16_t tqueue_takes() {
    if (tq_count >= kTqueueLast) return 0;
    const auto by_count = static_cast<uint16_t>(kTqueueLast - tq_count);
    if (tq_tail == kTqueueLast) return by_count;
    const auto by_head = static_cast<uint16_t>(kTqueueLast - tq_head);
    return by_head < by_count ? by_head : by_count;
}

// Up to a FIFO-full of the `left` bytes at `s`, queued with interrupts off
// (which the caller has done), each as tqueue_put queues it: answers how
// many went in, all of them, a burst's worth, or those before a refused byte
// (tx_refused raised). With interrupts off nothing but this side touches the
// queue, and the UART, which never sees the queue, sees the same accesses:
// so the bytes go in first and the IER is read after, once for each of them
// as after each one, starting the transmitter.
int tqueue_put_burst(const char* s, size_t left) {
    const uint16_t takes = tqueue_takes();
    const int most = takes < kFifoBurst ? takes : kFifoBurst;
    const int n = left < static_cast<size_t>(most) ? static_cast<int>(left) : most;
    if (n < kFifoBurst && static_cast<size_t>(n) < left) ++tx_refused;
    const uint16_t head = tq_head;
    // The queue wraps, past its last place, only where its tail allows.
    const int to_end = kTqueueSize - head;
    const int first = n < to_end ? n : to_end;
    std::memcpy(tq_buf + head, s, static_cast<size_t>(first));
    if (n > first) std::memcpy(tq_buf, s + first, static_cast<size_t>(n - first));
    tq_head = static_cast<uint16_t>((head + n) & kTqueueMask);
    tq_count = static_cast<uint16_t>(tq_count + n);
    const uint16_t base = com_base;
    for (int i = 0; i < n; ++i) restart_transmitter(base);
    return n;
}

constexpr uint32_t kTicksPerDay = 0x1800B0;
// Once the caller is to be dropped, a line that holds the transmitter back
// this long without a break (about ten seconds) is taken for stuck.
constexpr uint32_t kStuckHoldTicks = 182;

// The tick at which the line began to hold the transmitter back without a
// break since the caller was to be dropped, for every wait that follows.
bool hold_timed = false;
uint32_t hold_since = 0;

// A pass of a wait for the transmitter: whether to give the wait up. A line
// whose carrier is gone is given up at once, and so is a hold once the
// inactivity limit has ended the call. A caller still connected whose modem
// holds CTS down, or who holds us with XOFF, is waited for also once the
// call is to end otherwise (the sysop's F8, a Ctrl-Break, the time used
// up), so that the goodbye arrives whole; but then only while the hold
// keeps lifting: one that lasts ten seconds is a caller who has stopped
// reading, who must not keep the node.
bool transmitter_given_up() {
    if (carrier_lost == 1) return true;
    // As every pass of the wait does: DTR, RTS and OUT2 asserted again.
    const uint8_t msr = modem_status_now();
    const bool held = tx_xoff || !(msr & msr_bit::dcd) || !(msr & msr_bit::cts);
    if (!held) {
        hold_timed = false;
        return false;
    }
    if (timed_out == 1) return true;
    if (DUMP_USER != 1) return false;
    if (!(msr & msr_bit::dcd)) return true;
    const uint32_t now = pc::read_ticks();
    if (!hold_timed) {
        hold_timed = true;
        hold_since = now;
    }
    const uint32_t held_for = (now + kTicksPerDay - hold_since) % kTicksPerDay;
    if (held_for >= kStuckHoldTicks) return true;
    // The wait's next moment: a machine asleep wakes for it.
    pc::idle_main_for_ticks(kStuckHoldTicks - held_for);
    return false;
}

// Ends sio_puts early.
void give_up_string() {
    abort_output = 0;
    tx_refused = 0;
}

void com_isr(pc::Regs&) {
    uint8_t iir = uart_in(uart_reg::iir);
    if (!(iir & iir_bit::no_int)) {
        uint8_t lsr = uart_in(uart_reg::lsr);
        for (;;) {
            switch (iir & kIirServed) {
                case iir_bit::id_rdi: receive_byte(lsr); break;
                case iir_bit::id_thri: thr_empty_path(lsr); break;
                case iir_bit::id_rlsi:
                    // Line errors are read off and otherwise ignored.
                    if (uart_in(uart_reg::lsr) & lsr_bit::errors) uart_in(uart_reg::msr);
                    break;
                case iir_bit::id_msi:
                    if (uart_in(uart_reg::msr) & msr_bit::cts)
                        thr_empty_path(lsr);
                    else
                        hold_path(lsr);
                    break;
            }
            lsr = uart_in(uart_reg::lsr);
            iir = uart_in(uart_reg::iir);
            if (iir & iir_bit::no_int) break;
        }
    }
    pc::disable();
    pc::outportb(pc::pic_port::command, pc::pic_cmd::eoi);
    if (ier_shadow == ier_state::held) {
        const uint8_t msr = uart_in(uart_reg::msr);
        if ((msr & msr_bit::cts) && (msr & msr_bit::dcd) && tx_xoff == 0) ier_shadow = ier_state::sending;
    }
    // After the EOI, so that a UART whose THR is empty raises a fresh
    // THR-empty interrupt whenever the new value enables it.
    uart_out(uart_reg::ier, ier_state::off);
    uart_out(uart_reg::ier, ier_shadow);
}

uint8_t modem_status_now() { return modem_status_at(com_base); }

bool line_ready() { return lines_ready(modem_status_now()); }

void send_urgent(uint8_t b) {
    if (tq_count < kTqueueLast) {
        tq_tail = static_cast<uint16_t>((tq_tail + kTqueueLast) & kTqueueMask);
        tq_buf[tq_tail] = b;
        ++tq_count;
    } else {
        urgent_byte = b;
        urgent_pending = true;
    }
    if (tx_busy == 0) {
        tx_busy = 1;
        tx_fill();
        while (!(uart_in(uart_reg::lsr) & lsr_bit::thre)) {
        }
        tx_busy = 0;
    }
}

}  // namespace

void open_comm(int16_t com_number) {
    port_active = 0;
    if (local != 1) {
        select_port(com_number);
        if (port_active & 1) {
            old_com_vector = pc::getvect(com_vector);
            pc::setvect(com_vector, com_isr);
            saved_lcr = uart_in(uart_reg::lcr);
            saved_mcr = uart_in(uart_reg::mcr);
            saved_pic_mask = pc::inportb(pc::pic_port::mask);
            uart_out(uart_reg::ier, ier_state::off);
            uart_in(uart_reg::rbr);
            uart_in(uart_reg::msr);
            uart_in(uart_reg::lsr);
            detect_fifo();
            set_ier(ier_state::idle);
            uart_out(uart_reg::mcr, kMcrLines);
            pc::outportb(pc::pic_port::mask, static_cast<uint8_t>(pc::inportb(pc::pic_port::mask) & ~com_irq_mask));
            pc::outportb(pc::pic_port::command, pc::pic_cmd::eoi);
        }
    }
    rx_held = 0;
    tx_xoff = 0;
    tx_refused = 0;
    abort_output = 0;
    old_int08 = pc::getvect(pc::vector_no::timer);
    pc::setvect(pc::vector_no::timer, watchdog_tick);
    old_int10 = pc::getvect(pc::vector_no::video);
    pc::setvect(pc::vector_no::video, int10_hook);
    old_int21 = pc::getvect(pc::vector_no::dos);
    pc::setvect(pc::vector_no::dos, dos_output_hook);
    old_int23 = pc::getvect(pc::vector_no::ctrl_break);
    pc::setvect(pc::vector_no::ctrl_break, break_handler);
}

void close_comm() {
    if (local == 0 && (port_active & 1)) {
        // Only carrier loss cuts the drain short on the wire; a caller who
        // holds the line with XOFF (or a missing CTS) and then stays silent
        // is let go once the call is to end (the inactivity limit sets
        // DUMP_USER at the latest) and the hold has not lifted for a while,
        // instead of keeping the node busy for ever. A line that still takes
        // bytes gets the last of them, a time-out's own goodbye included.
        for (;;) {
            if (carrier_lost || (DUMP_USER == 1 && transmitter_given_up())) break;
            if (tx_busy == 0 && tqueue_len() == 0) {
                while (!(uart_in(uart_reg::lsr) & lsr_bit::thre)) {
                }
                break;
            }
            // With FIFOs a line that was not ready leaves the transmitter idle
            // with bytes queued; no more output will come to restart it, so
            // the drain does.
            if (tx_busy == 0) {
                pc::disable();
                restart_transmitter();
                pc::enable();
            }
            pc::halt();
        }
        pc::disable();
        uart_out(uart_reg::ier, ier_state::off);
        uart_in(uart_reg::rbr);
        uart_out(uart_reg::lcr, saved_lcr);
        uart_out(uart_reg::mcr, carrier_lost ? static_cast<uint8_t>(saved_mcr & kMcrAfterLoss) : saved_mcr);
        if (fifo_enabled) {
            uart_out(uart_reg::fcr, kFcrOn);
            uart_out(uart_reg::fcr, kFcrOff);
        }
        const uint8_t mask = pc::inportb(pc::pic_port::mask);
        pc::outportb(pc::pic_port::mask, static_cast<uint8_t>((mask & ~com_irq_mask) | (saved_pic_mask & com_irq_mask)));
        pc::setvect(com_vector, old_com_vector);
        // The port is the host's again: nothing may start the transmitter.
        port_active = 0;
    }
    // Only vectors that open_comm took are put back.
    if (!old_int08) return;
    pc::disable();
    pc::setvect(pc::vector_no::timer, old_int08);
    pc::enable();
    pc::setvect(pc::vector_no::video, old_int10);
    pc::setvect(pc::vector_no::dos, old_int21);
    pc::setvect(pc::vector_no::ctrl_break, old_int23);
    old_int08 = old_int10 = old_int21 = old_int23 = nullptr;
}

void sio_putc(uint8_t b) {
    if (local || !(port_active & 1)) return;
    if (tqueue_room() == 0) return;
    tqueue_put(b);
    tx_refused = 0;
}

void sio_puts(const char* s) {
    if (local || !(port_active & 1)) return;
    if (tqueue_room() == 0) {
        for (;;) {
            if (transmitter_given_up()) return give_up_string();
            if (tx_busy == 0 && tx_xoff == 0) break;
            pc::halt();
        }
    }
    bool offered_again = false;
    // Up to a FIFO-full of bytes is queued with interrupts held off, so
    // that the THR-empty interrupt they raise finds all of them and moves
    // them in one burst, instead of one interrupt per byte on a line that
    // takes each byte at once. Bytes, order and flow control are as before;
    // receive interrupts wait at most for those few queue updates.
    const uint16_t flags = pc::save_flags();
    for (const char* const end = s + std::strlen(s); s < end;) {
        pc::disable();
        const int taken = tqueue_put_burst(s, static_cast<size_t>(end - s));
        s += taken;
        if (tx_refused == 0) {
            offered_again = false;
            // A burst cut short by the end is let go with the end below.
            if (taken == kFifoBurst) pc::restore_flags(flags);
            continue;
        }
        if (taken != 0) offered_again = false;
        pc::restore_flags(flags);
        if (abort_output) return give_up_string();
        // Refused once more: the transmitter has not got going yet (tx_busy
        // is 0 until its first burst), so let it run until something happens
        // rather than spin.
        if (offered_again) pc::halt();
        offered_again = true;
        for (;;) {
            if (transmitter_given_up()) return give_up_string();
            if (tx_busy == 0 || abort_output) break;
            pc::halt();
        }
        tx_refused = 0;
    }
    pc::restore_flags(flags);
}

uint16_t r_count() { return rq_count ? rq_count : 0xFFFF; }

uint16_t rqueue_get() {
    const uint16_t flags = pc::save_flags();
    pc::disable();
    const uint16_t count = rq_count;
    pc::restore_flags(flags);
    if (count == 0) return 0;
    const uint8_t b = rq_buf[rq_tail];
    rq_tail = next_rq(rq_tail);
    pc::disable();
    --rq_count;
    pc::restore_flags(flags);
    if (rx_held && rq_count <= kRqueueReleaseAt) {
        rx_held = 0;
        pc::disable();
        send_urgent(ascii::xon);
        pc::restore_flags(flags);
    }
    return b;
}

uint16_t tqueue_len() { return tq_count; }

uint16_t tqueue_room() {
    if (!(port_active & 1)) return 0;
    const uint16_t flags = pc::save_flags();
    pc::disable();
    const uint16_t count = tq_count;
    pc::restore_flags(flags);
    return count >= kTqueueLast ? 0 : static_cast<uint16_t>(kTqueueLast - count);
}

void flush_RQUEUE() {
    const uint16_t flags = pc::save_flags();
    pc::disable();
    rq_head = rq_tail = rq_count = 0;
    // A hold must not outlive the bytes it held back, or every later byte
    // from the caller would be discarded: release it and let the caller go on.
    if (rx_held) {
        rx_held = 0;
        if (port_active & 1) send_urgent(ascii::xon);
    }
    pc::restore_flags(flags);
}

void restore_fifo() {
    if (fifo_enabled == 1) uart_out(uart_reg::fcr, kFcrOn14);
}

void kit_reset::serial_driver() {
    ier_shadow = 0;
    fifo_enabled = 0;
    tx_busy = 0;
    tx_xoff = rx_held = 0;
    tx_refused = 0;
    std::memset(rq_buf, 0, sizeof rq_buf);
    rq_head = rq_tail = rq_count = 0;
    std::memset(tq_buf, 0, sizeof tq_buf);
    tq_head = tq_tail = tq_count = 0;
    old_com_vector = old_int08 = old_int10 = old_int21 = old_int23 = nullptr;
    saved_lcr = saved_mcr = saved_pic_mask = 0;
    urgent_byte = 0;
    urgent_pending = false;
    hold_timed = false;
    hold_since = 0;
}
