// The serial driver's own state and internal steps, shared by the driver,
// modem control and the watchdog.
#pragma once

#include <cstdint>

#include "kit/doorkit.h"

namespace uart_reg = pc::uart_reg;
namespace ier_bit = pc::ier_bit;
namespace iir_bit = pc::iir_bit;
namespace fcr_bit = pc::fcr_bit;
namespace mcr_bit = pc::mcr_bit;
namespace lsr_bit = pc::lsr_bit;
namespace msr_bit = pc::msr_bit;
namespace ascii = pc::ascii;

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

constexpr uint8_t kMcrLines = mcr_bit::dtr | mcr_bit::rts | mcr_bit::out2;  // raised and dropped together
constexpr uint8_t kMcrKeep = static_cast<uint8_t>(~kMcrLines);             // OUT1 and loop-back
constexpr uint8_t kMcrAfterLoss = mcr_bit::dtr | mcr_bit::out2;            // of the saved MCR, after carrier loss
static_assert(kMcrLines == 0x0B && kMcrKeep == 0xF4 && kMcrAfterLoss == 0x09);
static_assert(lsr_bit::errors == 0x1E);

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
// MCR = DTR, RTS and OUT2 (as line_ready writes it), then the MSR.
uint8_t modem_status_now();
void send_urgent(uint8_t b);
