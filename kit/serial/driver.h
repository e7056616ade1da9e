// The serial driver's own state and internal steps, shared by the driver,
// modem control and the watchdog.
#pragma once

#include <cstdint>

#include "kit/doorkit.h"

// UART registers, as offsets from com_base.
namespace uart {
constexpr uint16_t rbr = 0;  // read
constexpr uint16_t thr = 0;  // write
constexpr uint16_t ier = 1;
constexpr uint16_t iir = 2;  // read
constexpr uint16_t fcr = 2;  // write
constexpr uint16_t lcr = 3;
constexpr uint16_t mcr = 4;
constexpr uint16_t lsr = 5;
constexpr uint16_t msr = 6;
}  // namespace uart

namespace uart_bits {
constexpr uint8_t ier_thr_empty = 0x02;
constexpr uint8_t iir_none = 0x01;     // no interrupt pending
constexpr uint8_t iir_fifos = 0x80;    // FIFOs present
constexpr uint8_t fcr_on_14 = 0xC1;    // FIFOs on, receive trigger 14
constexpr uint8_t fcr_on = 0x01;
constexpr uint8_t fcr_off = 0x00;
constexpr uint8_t mcr_lines = 0x0B;    // DTR, RTS and OUT2
constexpr uint8_t mcr_keep = 0xF4;     // everything but DTR, RTS and OUT2
constexpr uint8_t mcr_after_loss = 0x09;  // DTR and OUT2 of the saved MCR
constexpr uint8_t lsr_data = 0x01;
constexpr uint8_t lsr_errors = 0x1E;
constexpr uint8_t lsr_thr_empty = 0x20;
constexpr uint8_t msr_cts = 0x10;
constexpr uint8_t msr_dcd = 0x80;
}  // namespace uart_bits

// IER values: the transmitter's states.
namespace ier_state {
constexpr uint8_t off = 0;
constexpr uint8_t idle = 5;     // received data + line status
constexpr uint8_t sending = 3;  // received data + THR empty
constexpr uint8_t held = 9;     // received data + modem status
constexpr uint8_t start = 7;    // written to start sending; the state is then 3
}  // namespace ier_state

namespace ascii = pc::ascii;

constexpr uint16_t kRqueueSize = 64;
constexpr uint16_t kTqueueSize = 4096;
constexpr uint16_t kTqueueLast = kTqueueSize - 1;

extern uint8_t ier_shadow;
extern int16_t tx_busy;
extern uint8_t tx_xoff;
extern uint8_t rx_held;
extern int16_t tx_refused;
extern uint8_t rq_buf[kRqueueSize];
extern uint16_t rq_head, rq_tail, rq_count;
extern uint8_t tq_buf[kTqueueSize];
extern uint16_t tq_head, tq_tail, tq_count;
extern pc::Handler old_com_vector, old_int08, old_int23;
extern uint8_t saved_lcr, saved_mcr, saved_pic_mask;

// Watchdog counters.
extern uint16_t tick_count;
extern uint16_t cd_countdown;
extern uint16_t cd_misses;
extern uint8_t idle_seconds;
extern uint8_t idle_minutes;

inline uint8_t uart_in(uint16_t offset) { return pc::inportb(static_cast<uint16_t>(com_base + offset)); }
inline void uart_out(uint16_t offset, uint8_t value) { pc::outportb(static_cast<uint16_t>(com_base + offset), value); }

void com_isr(pc::Regs& r);
bool line_ready();
void send_urgent(uint8_t b);
