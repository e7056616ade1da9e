// The serial driver's state, shared by the driver, modem control and the
// watchdog, and by no other part of the kit (the test of the power-on reset
// compares it with a fresh process's). Everything here is zero at program
// start, but cd_countdown.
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

constexpr uint8_t kMcrLines = mcr_bit::dtr | mcr_bit::rts | mcr_bit::out2;  // raised and dropped together
constexpr uint8_t kMcrKeep = static_cast<uint8_t>(~kMcrLines);             // OUT1 and loop-back
static_assert(kMcrLines == 0x0B && kMcrKeep == 0xF4);

constexpr uint16_t kRqueueSize = 64;
constexpr uint16_t kTqueueSize = 4096;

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
