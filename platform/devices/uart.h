// The serial card: an 8250/16450 or 16550A UART (its registers, uart.cpp),
// its wiring to the bus and the 8259 (uart_isa.cpp), and the far side of its
// line, a host backend (platform/host/line_*.cpp). The card sees its bus, its
// interrupt line and its clock, never the machine.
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
// Receiver: a byte is taken off the line only while the FIFO has room, and
// reaches the FIFO one character time later. On an unpaced host line the
// first byte the host hands over arrives at once, and each further byte it
// had waiting with it one character time (at the rate of the divisor latch)
// after the one before; and the host hands bytes over only while the
// received-data interrupt is enabled (IER bit 0), so that what the caller
// typed before the software took the port over waits in the host, in order.
// Software that polls an unpaced line must enable that interrupt too.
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
#include <string>

#include "platform/clock.h"
#include "platform/devices/bus.h"
#include "platform/devices/device.h"
#include "platform/devices/pic.h"
#include "platform/devices/uart_regs.h"

namespace pc {

struct CallerTerminal;  // platform/pc_host.h

// The steps of the door's meeting with the caller's terminal at open
// (pc::meet_caller_terminal).
enum class TerminalMeeting : uint8_t { begin, wait, end };

// Who hears at once of a change of a line's modem lines (the UART).
class ModemWatcher {
public:
    virtual void modem_lines_changed(uint8_t lines) = 0;

protected:
    ~ModemWatcher() = default;
};

// The far side of the line, a device of the machine in its own right: the
// machine services it (moving bytes between the host and its buffers when
// due), polls its descriptors, and shuts it down after the UART, so that
// what the UART still held reaches it first. The UART calls the operations
// below from the machine's safe points; every call must be cheap (a backend
// that talks to the host buffers, and does its system calls when serviced).
class SerialLine : public Device {
public:
    // Bytes towards the caller. The line takes every byte, as a modem takes
    // whatever the UART shifts out; it pushes back the way a modem does, by
    // dropping CTS while its buffer towards the caller is too full.
    virtual void send(const uint8_t* data, size_t n) = 0;
    // Bytes from the caller, at most `n`; the UART asks only while it has room,
    // so the line keeps whatever it is not asked for.
    virtual size_t receive(uint8_t* data, size_t n) = 0;
    // DCD, CTS, DSR and RI in their MSR positions (msr_bit::lines), as they are now.
    virtual uint8_t modem_status() = 0;
    // DTR, RTS, OUT1 and OUT2 in their MCR positions, on every change.
    virtual void set_modem_control(uint8_t mcr) = 0;
    // `watcher` hears of every change of modem_status() as the line makes
    // it, so that nobody need ask. A layer over another line passes it on
    // to the line it wraps.
    virtual void watch_modem(ModemWatcher* watcher);
    // What the line knows of the caller's terminal; a layer asks the line it
    // wraps first, then adds what it knows itself. Never a system call for a
    // line that knows nothing.
    virtual void describe(CallerTerminal& terminal);
    // The meeting with the caller's terminal: `begin`, then `wait` as long
    // as the answer is true (an answer is awaited) and time is left, then
    // `end`. A layer passes each step on to the line it wraps.
    virtual bool meet_terminal(TerminalMeeting step, uint64_t now_ns);
    // Why the caller is gone, when the host knows it for certain, looked at
    // afresh (pc::line_gone_for_certain gives the words); nullptr while the
    // caller may still be there, or when only the carrier can say.
    virtual const char* gone_for_certain() { return nullptr; }

protected:
    // A line calls this wherever its modem lines may have moved.
    void modem_lines_moved();

private:
    ModemWatcher* watcher_ = nullptr;
    uint8_t shown_ = 0;
};

class Uart final : public Device, private ModemWatcher {
public:
    // On `bus`, its interrupt line on `pic`, its time from `clock`; on no
    // ports until plugged in, nothing attached until attach_line (every
    // modem line off).
    Uart(Bus& bus, Pic& pic, Clock& clock, bool has_fifos, uint32_t line_bps);
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;
    // Wires the far side, in place of whatever was there (at boot, or a line
    // the door learns of from its drop file); its modem lines count at once.
    // The line is not the card's: whoever made it puts it on the machine.
    void attach_line(SerialLine* line);
    SerialLine* line() const { return line_; }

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

    void service(uint64_t now_ns) override;
    uint64_t next_deadline_ns() const override;
    bool holds_unseen_change() const override { return (msr_ & msr_bit::deltas) != 0; }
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
    void write_thr(uint8_t value);
    void write_ier(uint8_t value);
    void write_fcr(uint8_t value);
    void write_lcr(uint8_t value);
    void write_mcr(uint8_t value);
    void write_mcr_slow(uint8_t value);
    void write_ignored(uint8_t value);
    void write_scr(uint8_t value);
    uint8_t polled(uint16_t offset, uint8_t value);
    void clear_line_errors();
    void clear_modem_deltas();
    // Recompute the interrupt identification and drive the IRQ line; called
    // after every change of state.
    void update_irq();
    void modem_lines_changed(uint8_t lines) override;
    void advance(uint64_t now_ns);
    void transmit(uint64_t now_ns);
    void receive(uint64_t now_ns);
    void receive_unpaced(uint64_t now_ns);
    // One character at the rate of the divisor latch.
    uint64_t programmed_char_ns() const;
    void take_modem_status(uint8_t lines);
    void push_rx(uint8_t b, uint64_t now_ns, uint8_t errors = 0);
    size_t fifo_size() const { return fifo_on_ ? 16 : 1; }
    size_t rx_trigger() const;
    uint8_t lsr_value() const;
    uint64_t written_ns() { return char_ns_ ? clock_.now_ns() : 0; }

    Bus& bus_;
    Pic& pic_;
    Clock& clock_;
    const bool has_fifos_;
    const uint64_t char_ns_;  // one character of ten bits on the line; 0: unpaced
    const uint16_t line_divisor_;  // the divisor latch at power-on
    SerialLine* line_ = nullptr;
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
    bool thr_ipending_ = false;
    bool timeout_ipending_ = false;

    // The transmit FIFO (one place without FIFOs): bytes and the times they
    // were written, in a fixed ring, since every THR write goes through it.
    struct TxFifo {
        struct Entry {
            uint8_t byte;
            uint64_t written_ns;
        };
        Entry slots[16];
        uint8_t head = 0, count = 0;
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
        const Entry& front() const { return slots[head]; }
        Entry& back() { return slots[(head + count - 1) & 15]; }
        void push_back(Entry e) { slots[(head + count++) & 15] = e; }
        void pop_front() {
            head = static_cast<uint8_t>((head + 1) & 15);
            --count;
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
    uint64_t rx_activity_ns_ = 0;  // last byte stored or read, for the time-out

    uint16_t last_poll_offset_ = 0;
    uint8_t last_poll_value_ = 0;
};

}  // namespace pc
