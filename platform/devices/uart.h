// The serial card: an 8250/16450 or 16550A UART, its wiring to the bus and
// the 8259, and the far side of its line (a host backend).
//
// Registers follow the National datasheets. The line moves bytes only at the
// machine's safe points (service) and while software polls LSR or MSR, so an
// interrupt handler sees the registers stand still while it runs, as it would
// on a line much slower than the CPU.
//
// Where the card sits on the bus: a fixed base (MachineConfig::uart_base)
// when one is configured; otherwise the card decodes at whatever base the
// software addresses first: the first access to a port at 100h or above that
// nobody else claims binds base = port & ~7 (ports below 100h belong to the
// system board). Accesses outside the bound eight ports read FFh, as a
// floating bus does. The IRQ is MachineConfig::uart_irq when set, else the
// jumper of the standard ports: IRQ 4 for 3F8h and 3E8h, IRQ 3 for 2F8h and
// 2E8h, and for any other base IRQ 4 when address bit 8 is set (3xxh, like
// COM1 and COM3) and IRQ 3 when it is clear (like COM2 and COM4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace pc {

namespace uart_reg {
constexpr uint16_t rbr = 0;  // read: receiver buffer; write: THR (DLAB 0)
constexpr uint16_t thr = 0;
constexpr uint16_t dll = 0;  // divisor latch low (DLAB 1)
constexpr uint16_t ier = 1;  // interrupt enable (DLAB 0)
constexpr uint16_t dlm = 1;  // divisor latch high (DLAB 1)
constexpr uint16_t iir = 2;  // read: interrupt identification
constexpr uint16_t fcr = 2;  // write: FIFO control (16550A only)
constexpr uint16_t lcr = 3;
constexpr uint16_t mcr = 4;
constexpr uint16_t lsr = 5;
constexpr uint16_t msr = 6;
constexpr uint16_t scr = 7;
}  // namespace uart_reg

namespace ier_bit {
constexpr uint8_t rdi = 0x01;   // received data available (and FIFO time-out)
constexpr uint8_t thri = 0x02;  // transmitter holding register empty
constexpr uint8_t rlsi = 0x04;  // receiver line status
constexpr uint8_t msi = 0x08;   // modem status
}  // namespace ier_bit

namespace iir_bit {
constexpr uint8_t no_int = 0x01;   // nothing pending
constexpr uint8_t id_mask = 0x0E;
constexpr uint8_t id_msi = 0x00;   // modem status (lowest priority)
constexpr uint8_t id_thri = 0x02;  // THR empty
constexpr uint8_t id_rdi = 0x04;   // received data available
constexpr uint8_t id_rlsi = 0x06;  // receiver line status (highest)
constexpr uint8_t id_cti = 0x0C;   // character time-out (FIFO mode)
constexpr uint8_t fifos = 0xC0;    // both set: FIFOs enabled (16550A)
}  // namespace iir_bit

namespace fcr_bit {
constexpr uint8_t enable = 0x01;
constexpr uint8_t clear_rx = 0x02;
constexpr uint8_t clear_tx = 0x04;
constexpr uint8_t trigger_mask = 0xC0;  // receive trigger: 1, 4, 8, 14 bytes
}  // namespace fcr_bit

namespace lcr_bit {
constexpr uint8_t set_break = 0x40;  // hold the serial output at spacing
constexpr uint8_t dlab = 0x80;  // divisor latch access
}  // namespace lcr_bit

namespace mcr_bit {
constexpr uint8_t dtr = 0x01;
constexpr uint8_t rts = 0x02;
constexpr uint8_t out1 = 0x04;
constexpr uint8_t out2 = 0x08;  // gates the interrupt line to the 8259
constexpr uint8_t loop = 0x10;  // local loop-back
constexpr uint8_t mask = 0x1F;
}  // namespace mcr_bit

namespace lsr_bit {
constexpr uint8_t dr = 0x01;    // data ready
constexpr uint8_t oe = 0x02;    // overrun
constexpr uint8_t pe = 0x04;    // parity error
constexpr uint8_t fe = 0x08;    // framing error
constexpr uint8_t bi = 0x10;    // break
constexpr uint8_t thre = 0x20;  // THR (or transmit FIFO) empty
constexpr uint8_t temt = 0x40;  // THR and shift register empty
constexpr uint8_t fifo_error = 0x80;  // a parity, framing or break error in the receive FIFO
constexpr uint8_t errors = oe | pe | fe | bi;
constexpr uint8_t char_errors = pe | fe | bi;  // carried with the character they came with
}  // namespace lsr_bit

namespace msr_bit {
constexpr uint8_t dcts = 0x01;  // CTS changed
constexpr uint8_t ddsr = 0x02;  // DSR changed
constexpr uint8_t teri = 0x04;  // RI went off
constexpr uint8_t ddcd = 0x08;  // DCD changed
constexpr uint8_t cts = 0x10;
constexpr uint8_t dsr = 0x20;
constexpr uint8_t ri = 0x40;
constexpr uint8_t dcd = 0x80;
constexpr uint8_t lines = 0xF0;
constexpr uint8_t deltas = 0x0F;
}  // namespace msr_bit

// The far side of the line. The UART calls these from the machine's safe
// points; every call must be cheap (a backend that talks to the host buffers
// and does its system calls at most every so often, or before a wait).
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Bytes towards the caller. The line takes every byte, as a modem takes
    // whatever the UART shifts out; it pushes back the way a modem does, by
    // dropping CTS while its buffer towards the caller is too full.
    virtual void send(const uint8_t* data, size_t n) = 0;
    // Bytes from the caller, at most `n`; the UART asks only while it has room,
    // so the line keeps whatever it is not asked for.
    virtual size_t receive(uint8_t* data, size_t n) = 0;
    // DCD, CTS, DSR and RI in their MSR positions (msr_bit::lines).
    virtual uint8_t modem_status() = 0;
    // DTR, RTS, OUT1 and OUT2 in their MCR positions, on every change.
    virtual void set_modem_control(uint8_t mcr) = 0;
    // Move bytes between the host and the line's buffers when due.
    virtual void pump(uint64_t /*now_ns*/) {}
    virtual uint64_t next_deadline_ns() const { return UINT64_MAX; }
    virtual void add_poll_fds(std::vector<pollfd>& /*fds*/) {}
    virtual void shutdown() {}
    virtual void observe(const std::string& /*dir*/) {}
};

class Uart final : public PortDevice, public Device {
public:
    // `line` may be null: nothing attached, every modem line off.
    Uart(Machine& m, bool has_fifos, uint32_t line_bps, std::unique_ptr<SerialLine> line);
    // Wires the far side after boot, in place of whatever was there (a line
    // the door learns of from its drop file); its modem lines count at once.
    void attach_line(std::unique_ptr<SerialLine> line);

    // Bus wiring: a fixed base, or bind on first use (see the header comment).
    void set_base(uint16_t base, int irq);
    uint16_t base() const { return base_; }
    int irq() const { return irq_; }
    static int standard_irq(uint16_t base);

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    void service(uint64_t now_ns) override;
    uint64_t next_deadline_ns() const override;
    void add_poll_fds(std::vector<pollfd>& fds) override;
    // The program is ending: what the UART still holds goes on out onto the
    // wire, as it would after the program had gone.
    void shutdown() override;
    void observe(const std::string& dir) override;

    // Power-on state of every register and FIFO.
    void reset();

private:
    bool bind(uint16_t port);
    uint8_t read_reg(uint16_t offset);
    void write_reg(uint16_t offset, uint8_t value);
    // Recompute the interrupt identification and drive the IRQ line; called
    // after every change of state.
    void update_irq();
    void advance(uint64_t now_ns);
    void transmit(uint64_t now_ns);
    void receive(uint64_t now_ns);
    void take_modem_status(uint8_t lines);
    void push_rx(uint8_t b, uint64_t now_ns, uint8_t errors = 0);
    size_t fifo_size() const { return fifo_on_ ? 16 : 1; }
    size_t rx_trigger() const;
    uint8_t lsr_value() const;

    Machine& m_;
    const bool has_fifos_;
    const uint64_t char_ns_;  // one character of ten bits on the line; 0: unpaced
    std::unique_ptr<SerialLine> line_;
    bool bound_ = false;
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

    std::deque<std::pair<uint8_t, uint64_t>> tx_;  // byte, time written
    bool tsr_full_ = false;
    uint8_t tsr_ = 0;
    uint64_t tsr_done_ns_ = 0;
    uint64_t tx_free_ns_ = 0;

    struct RxChar {
        uint8_t byte;
        uint8_t errors;  // lsr_bit::char_errors, shown while the character is at the top
    };
    std::deque<RxChar> rx_;
    bool rsr_full_ = false;
    uint8_t rsr_ = 0;
    uint64_t rsr_done_ns_ = 0;
    uint64_t rx_activity_ns_ = 0;  // last byte stored or read, for the time-out

    uint16_t last_poll_offset_ = 0;
    uint8_t last_poll_value_ = 0;
};

}  // namespace pc
