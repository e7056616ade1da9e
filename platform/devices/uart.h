// The serial card: an 8250/16450 or 16550A UART (its registers, uart.cpp),
// its wiring to the bus and the 8259 (uart_isa.cpp), and the far side of its
// line, a host backend it owns and serves (serial_line.h, uart_line.cpp). The
// card sees its bus, its interrupt line and its clock, never the machine.
//
// Registers follow the National datasheets (uart_regs.h). Time moves the
// card only at the machine's safe points (service), so an interrupt handler
// sees the registers stand still while it runs, as it would on a line much
// slower than the CPU.
//
// Transmitter: a byte written to THR waits there (or in the transmit FIFO)
// until the shift register is free, and leaves the shift register one
// character time later (ten bits at the line's speed; at once on an unpaced
// host line) into the line, which always takes it. THRE rises as the last
// waiting byte moves into the shift register, TEMT when that one has gone.
// However slow the caller, THR therefore always drains; a line that cannot
// pass bytes on fast enough says so by dropping CTS, as a modem does.
//
// Receiver: it receives whatever IER says, as a 16550 does. The line is a
// modem with hardware flow control: it hands a byte over only while RTS is
// up and the FIFO has room, so that what the caller typed before the
// software took the port over (RTS low since power-on) waits in the host, in
// order. A byte reaches the FIFO one character time after it is taken off
// the line. On an unpaced host line the first byte the host hands over
// arrives at once, and each further byte it had waiting with it one
// character time (at the rate of the divisor latch) after the one before;
// but none arrives sooner than a character time after RTS rose, since the
// modem starts a character only once it sees RTS, nor before the program has
// next waited (on the real clock the host may stop the program for longer
// than a character time between raising RTS and resetting the FIFOs).
//
// Where the card sits on the bus: a fixed base when one is configured;
// otherwise the card decodes at whatever base the software addresses first:
// the first access to a port at 100h or above that nobody else claims binds
// base = port & ~7 (ports below 100h belong to the system board). Accesses outside the bound eight ports read FFh, as a
// floating bus does. The IRQ is the one configured when set, else the
// jumper of the standard ports: IRQ 4 for 3F8h and 3E8h, IRQ 3 for 2F8h and
// 2E8h, and for any other base IRQ 4 when address bit 8 is set (3xxh, like
// COM1 and COM3) and IRQ 3 when it is clear (like COM2 and COM4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/devices/bus.h"
#include "platform/devices/device.h"
#include "platform/devices/pic.h"
#include "platform/devices/serial_line.h"
#include "platform/devices/uart_regs.h"
#include "platform/time/clock.h"

namespace pc {

class Uart final : public Device, private ModemWatcher {
public:
    // On `bus`, its interrupt line on `pic`, its time from `clock`; on no
    // ports until plugged in, nothing attached until attach_line (every
    // modem line off).
    Uart(Bus& bus, Pic& pic, Clock& clock, bool has_fifos, uint32_t line_bps);
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;
    // Wires the far side, in place of whatever was there (at boot, or a line
    // the door learns of from its drop file), which goes; its modem lines
    // count at once.
    void attach_line(std::unique_ptr<SerialLine> line);
    SerialLine* line() const { return line_.get(); }

    // Bus wiring (uart_isa.cpp): the eight ports at a fixed base, or
    // wherever the software addresses first; `irq` -1 for the jumper of the
    // standard ports.
    void plug_in_at(uint16_t base, int irq);
    void plug_in_anywhere(int irq);
    uint16_t base() const { return base_; }
    int irq() const { return irq_; }
    // The modem control register as the software last wrote it.
    uint8_t modem_control() const { return mcr_; }
    static int standard_irq(uint16_t base);

    // The machine's service calls, the card's own first, then its line's
    // (uart_line.cpp).
    void service(uint64_t now_ns) override;
    uint64_t next_deadline_ns() const override;
    bool holds_unseen_change() const override { return (msr_ & msr_bit::deltas) != 0; }
    // The machine is about to wait: a program that raised RTS is done with
    // its opening steps.
    void add_poll_fds(std::vector<pollfd>& fds) override;
    void flush_host() override;
    // The program is ending: what the UART still holds goes on out onto the
    // wire, as it would after the program had gone.
    void shutdown() override;
    void observe(const std::string& dir) override;

    // Power-on state of every register, FIFO and timer, with the line as it
    // is now; the bus wiring (base, IRQ) stays.
    void reset();

    // The registers at base + 0 to 7 as the bus calls them, by offset.
    static const Bus::Reader kReaders[8];
    static const Bus::Writer kWriters[8];

private:
    template <uint16_t kOffset>
    static uint8_t read_port(void* uart, uint16_t port);
    template <uint16_t kOffset>
    static void write_port(void* uart, uint16_t port, uint8_t value);
    static uint8_t read_unbound(void* uart, uint16_t port);
    static void write_unbound(void* uart, uint16_t port, uint8_t value);
    void set_base(uint16_t base, int irq);
    bool bind(uint16_t port);

    // The registers (uart.cpp), as the bus calls them.
    uint8_t read_rbr();
    uint8_t read_ier();
    uint8_t read_iir();
    uint8_t read_lsr();
    uint8_t read_msr();
    uint8_t read_scr();
    uint8_t read_msr_slow(uint8_t value);
    void write_thr(uint8_t value);
    void write_thr_slow(uint8_t value);
    void write_ier(uint8_t value);
    void write_fcr(uint8_t value);
    void write_lcr(uint8_t value);
    void write_mcr(uint8_t value);
    [[gnu::noinline]] void write_mcr_slow(uint8_t value);
    void write_ignored(uint8_t value);
    void write_scr(uint8_t value);
    uint8_t polled(uint16_t offset, uint8_t value);
    // The poll detector's key of a status register read: its offset and value.
    static uint32_t poll_key(uint16_t offset, uint8_t value) { return uint32_t{offset} << 8 | value; }
    // What makes an MCR write quiet, kept whenever MCR, MSR or the line's
    // lines change.
    void update_quiet_mcr();
    // What makes a THR write plain (a byte into the FIFO's room, nothing
    // else to do), kept whenever LCR, the FIFOs or the THR-empty interrupt
    // change.
    void update_thr_room();
    void set_thr_ipending(bool pending) {
        thr_ipending_ = pending;
        update_thr_room();
    }
    void clear_line_errors();
    void clear_modem_deltas();
    // Recompute the interrupt identification and drive the IRQ line; called
    // after every change of state.
    void update_irq();
    uint8_t receiver_interrupt() const;
    void modem_lines_changed(uint8_t lines) override;
    // The card's own part of the machine's service calls (uart_line.cpp
    // hands each on to the line after it).
    void serve_registers(uint64_t now_ns);
    uint64_t registers_deadline_ns() const;
    void about_to_wait();
    // The line's modem lines taken as they are, and its changes heard.
    void connect_line(SerialLine* line);
    void advance(uint64_t now_ns);
    void transmit(uint64_t now_ns);
    void receive(uint64_t now_ns);
    void receive_unpaced(uint64_t now_ns);
    bool take_from_line(uint8_t& b);
    uint64_t rx_quiet_ns() const;
    uint64_t rx_seen_ns() const;
    // One character at the rate of the divisor latch.
    uint64_t programmed_char_ns() const;
    void take_modem_status(uint8_t lines);
    void push_rx(uint8_t b, uint64_t now_ns, uint8_t errors = 0);
    size_t fifo_size() const { return fifo_places_; }
    // RTS as the modem sees it: loop-back holds the outputs inactive.
    bool rts_up() const { return (mcr_ & (mcr_bit::rts | mcr_bit::loop)) == mcr_bit::rts; }
    size_t rx_trigger() const;
    uint8_t lsr_value() const;
    uint64_t written_ns() { return char_ns_ ? clock_.now_ns() : 0; }

    Bus& bus_;
    Pic& pic_;
    Clock& clock_;
    const bool has_fifos_;
    const uint64_t char_ns_;  // one character of ten bits on the line; 0: unpaced
    const uint16_t line_divisor_;  // the divisor latch at power-on
    std::unique_ptr<SerialLine> line_;
    uint8_t line_lines_ = 0;  // the line's modem lines as it last told them
    bool bound_ = false;
    int wanted_irq_ = -1;  // the IRQ configured for a card that binds on first use
    uint16_t base_ = 0;
    int irq_ = 4;
    bool irq_level_ = false;

    uint8_t ier_ = 0, iir_ = iir_bit::no_int, fcr_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
    uint8_t lsr_errors_ = 0;
    uint8_t msr_ = 0;
    uint16_t divisor_ = 0;
    bool fifo_on_ = false;
    uint8_t fifo_places_ = 1;  // in each FIFO: 16 while they are on, else the one register
    bool thr_ipending_ = false;
    uint8_t thr_room_ = 0;  // THR writes take the plain path while the FIFO holds fewer
    bool timeout_ipending_ = false;

    // The transmit FIFO (one place without FIFOs), a fixed ring, since every
    // THR write goes through it. Emptied all at once it starts again from its
    // first place, so that the bytes waiting are mostly one piece from the
    // head, which an unpaced line takes as they are. Only a paced line needs
    // the times they were written, which are kept for it alone.
    struct TxFifo {
        uint8_t bytes[16];
        uint64_t written_ns[16];
        uint8_t head = 0, count = 0;
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
        uint8_t front() const { return bytes[head]; }
        uint64_t front_written_ns() const { return written_ns[head]; }
        void push_back(uint8_t b) { bytes[(head + count++) & 15u] = b; }
        void push_back(uint8_t b, uint64_t at_ns) {
            written_ns[(head + count) & 15u] = at_ns;
            push_back(b);
        }
        // The newest byte replaced (THR without FIFOs is a latch).
        void replace_back(uint8_t b, uint64_t at_ns) {
            --count;
            push_back(b, at_ns);
        }
        void pop_front() {
            head = static_cast<uint8_t>((head + 1) & 15u);
            --count;
        }
        // Every byte waiting, oldest first, `n` of them, in one piece (put
        // together in `spare` when they wrap): all leave at once.
        const uint8_t* take_all(size_t& n, uint8_t (&spare)[16]) {
            n = count;
            const uint8_t* p = bytes + head;
            if (head + count > 16) {
                const size_t first = 16u - head;
                std::memcpy(spare, bytes + head, first);
                std::memcpy(spare + first, bytes, n - first);
                p = spare;
            }
            head = count = 0;
            return p;
        }
        void clear() { head = count = 0; }
    };
    TxFifo tx_;
    bool tsr_full_ = false;
    uint8_t tsr_ = 0;
    uint64_t tsr_done_ns_ = 0;
    uint64_t tx_free_ns_ = 0;

    // The receive FIFO (one place without FIFOs), a fixed ring as well.
    struct RxFifo {
        struct Entry {
            uint8_t byte;
            uint8_t errors;  // lsr_bit::char_errors, shown while the character is at the top
        };
        Entry slots[16];
        uint8_t head = 0, count = 0;
        uint8_t with_errors = 0;  // characters in the FIFO that carry errors
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
        const Entry& front() const { return slots[head]; }
        void push_back(Entry e) {
            slots[(head + count++) & 15] = e;
            if (e.errors) ++with_errors;
        }
        void pop_front() {
            if (slots[head].errors) --with_errors;
            head = static_cast<uint8_t>((head + 1) & 15);
            --count;
        }
        void clear_front_errors() {
            if (!slots[head].errors) return;
            slots[head].errors = 0;
            --with_errors;
        }
        void clear() { head = count = with_errors = 0; }
    };
    RxFifo rx_;
    bool rsr_full_ = false;
    uint8_t rsr_ = 0;
    uint64_t rsr_done_ns_ = 0;
    uint64_t rx_next_ns_ = 0;  // unpaced line: the earliest the next byte of a burst arrives; 0: no burst
    uint64_t rx_not_before_ns_ = 0;  // unpaced line: a character time after RTS last rose
    bool rts_just_rose_ = false;     // RTS rose and the machine has not waited since
    bool rx_stalled_ = false;        // unpaced line: the next byte waits for RTS or for room
    bool lsr_polled_ = false;        // the software waited on LSR since it last read IIR
    // Unpaced line: bytes taken off the line ahead of the receiver, still
    // the line's until they go on their way.
    struct {
        uint8_t bytes[16];
        uint8_t head = 0, count = 0;
    } ahead_;
    uint64_t rx_activity_ns_ = 0;  // last byte stored or read, for the time-out

    // The last access, when it was a status register read (poll_key), for
    // the poll detector; kNoPoll after any other.
    uint32_t poll_key_ = 0;
    // MCR written again as it is, with MSR showing the line's modem lines
    // and no loop-back, changes nothing: that value, else one no write has.
    uint16_t quiet_mcr_ = 0x100;
};

}  // namespace pc
