// The 8250, 16450 and 16550A UART: its registers, as offsets from the base
// port, and their bits, named after the National datasheets. The one set of
// names for the device model, the kit's driver and the tests.
#pragma once

#include <cstdint>

namespace pc {

namespace uart_reg {
constexpr uint16_t rbr = 0;  // read: receiver buffer (DLAB 0)
constexpr uint16_t thr = 0;  // write: transmitter holding register (DLAB 0)
constexpr uint16_t dll = 0;  // divisor latch, low byte (DLAB 1)
constexpr uint16_t ier = 1;  // interrupt enable (DLAB 0)
constexpr uint16_t dlm = 1;  // divisor latch, high byte (DLAB 1)
constexpr uint16_t iir = 2;  // read: interrupt identification
constexpr uint16_t fcr = 2;  // write: FIFO control (16550A only)
constexpr uint16_t lcr = 3;  // line control
constexpr uint16_t mcr = 4;  // modem control
constexpr uint16_t lsr = 5;  // line status
constexpr uint16_t msr = 6;  // modem status
constexpr uint16_t scr = 7;  // scratch
}  // namespace uart_reg

namespace ier_bit {
constexpr uint8_t rdi = 0x01;   // ERBFI: received data available (and the FIFO time-out)
constexpr uint8_t thri = 0x02;  // ETBEI: transmitter holding register empty
constexpr uint8_t rlsi = 0x04;  // ELSI: receiver line status
constexpr uint8_t msi = 0x08;   // EDSSI: modem status
constexpr uint8_t mask = rdi | thri | rlsi | msi;  // bits 4-7 read as 0
}  // namespace ier_bit

namespace iir_bit {
constexpr uint8_t no_int = 0x01;   // bit 0 set: no interrupt pending
constexpr uint8_t id_mask = 0x0E;  // bits 1-3: the pending interrupt of highest priority
constexpr uint8_t id_msi = 0x00;   // modem status (lowest priority)
constexpr uint8_t id_thri = 0x02;  // THR empty
constexpr uint8_t id_rdi = 0x04;   // received data available
constexpr uint8_t id_rlsi = 0x06;  // receiver line status (highest)
constexpr uint8_t timeout = 0x08;  // bit 3 (16550A): a character time-out, with id_rdi
constexpr uint8_t id_cti = timeout | id_rdi;
constexpr uint8_t fifo_b6 = 0x40;  // bits 6 and 7 (16550A): set while the FIFOs are on
constexpr uint8_t fifo_b7 = 0x80;
constexpr uint8_t fifos = fifo_b6 | fifo_b7;
}  // namespace iir_bit

namespace fcr_bit {
constexpr uint8_t enable = 0x01;    // FIFO enable; the other bits count only with it
constexpr uint8_t clear_rx = 0x02;  // receive FIFO reset
constexpr uint8_t clear_tx = 0x04;  // transmit FIFO reset
constexpr uint8_t dma_mode = 0x08;  // DMA mode select (not modelled)
constexpr uint8_t trigger_mask = 0xC0;  // receive trigger level, bits 6 and 7:
constexpr uint8_t trigger_1 = 0x00;     //   1 byte
constexpr uint8_t trigger_4 = 0x40;     //   4 bytes
constexpr uint8_t trigger_8 = 0x80;     //   8 bytes
constexpr uint8_t trigger_14 = 0xC0;    //   14 bytes
}  // namespace fcr_bit

namespace lcr_bit {
constexpr uint8_t word_mask = 0x03;  // word length: 5 + the value in bits
constexpr uint8_t word_8 = 0x03;     // eight data bits
constexpr uint8_t stop_bits = 0x04;  // two stop bits (one and a half with five data bits)
constexpr uint8_t parity = 0x08;     // parity enable
constexpr uint8_t even = 0x10;       // even parity select
constexpr uint8_t stick = 0x20;      // stick parity
constexpr uint8_t set_break = 0x40;  // hold the serial output at spacing
constexpr uint8_t dlab = 0x80;       // divisor latch access
}  // namespace lcr_bit

namespace mcr_bit {
constexpr uint8_t dtr = 0x01;   // data terminal ready
constexpr uint8_t rts = 0x02;   // request to send
constexpr uint8_t out1 = 0x04;  // user output 1
constexpr uint8_t out2 = 0x08;  // user output 2; on the PC's cards it gates the IRQ line
constexpr uint8_t loop = 0x10;  // local loop-back
constexpr uint8_t mask = 0x1F;  // bits 5-7 read as 0
constexpr uint8_t outputs = dtr | rts | out1 | out2;  // the four pins
}  // namespace mcr_bit

namespace lsr_bit {
constexpr uint8_t dr = 0x01;          // data ready
constexpr uint8_t oe = 0x02;          // overrun error
constexpr uint8_t pe = 0x04;          // parity error
constexpr uint8_t fe = 0x08;          // framing error
constexpr uint8_t bi = 0x10;          // break interrupt
constexpr uint8_t thre = 0x20;        // THR (or the transmit FIFO) empty
constexpr uint8_t temt = 0x40;        // THR and the shift register empty
constexpr uint8_t fifo_error = 0x80;  // (16550A) a parity, framing or break error in the receive FIFO
constexpr uint8_t errors = oe | pe | fe | bi;
constexpr uint8_t char_errors = pe | fe | bi;  // carried with the character they came with
}  // namespace lsr_bit

namespace msr_bit {
constexpr uint8_t dcts = 0x01;  // CTS changed
constexpr uint8_t ddsr = 0x02;  // DSR changed
constexpr uint8_t teri = 0x04;  // trailing edge of RI (RI went off)
constexpr uint8_t ddcd = 0x08;  // DCD changed
constexpr uint8_t cts = 0x10;   // clear to send
constexpr uint8_t dsr = 0x20;   // data set ready
constexpr uint8_t ri = 0x40;    // ring indicator
constexpr uint8_t dcd = 0x80;   // data carrier detect
constexpr uint8_t lines = cts | dsr | ri | dcd;
constexpr uint8_t deltas = dcts | ddsr | teri | ddcd;
}  // namespace msr_bit

}  // namespace pc
