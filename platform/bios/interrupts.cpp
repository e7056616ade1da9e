// The BIOS's handlers of the hardware interrupts (08h-0Fh), and IRET on
// every vector nobody hooked.
#include <algorithm>

#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

uint32_t ticks_counted = 0;  // by the 08h handler since boot

// Vectors nobody hooked: IRET.
void iret_handler(Regs&) {}

// The firmware's own EOI goes straight to the controller, so the port log
// shows only what the program itself did.
void firmware_eoi() { machine().pic().write(pic_port::command, pic_cmd::eoi); }

// BIOS handlers of the hardware IRQs 1-7: acknowledge and return, so a stray
// or unclaimed interrupt never blocks lower levels.
void eoi_handler(Regs&) { firmware_eoi(); }

// BIOS 08h: count the tick (0040:006C) and acknowledge it.
void bios_timer_handler(Regs&) {
    ++ticks_counted;
    firmware_eoi();
}

}  // namespace

uint32_t bios_ticks() { return ticks_counted; }

void install_interrupts(Machine& m) {
    ticks_counted = 0;
    Handler* vectors = m.cpu().vectors;
    std::fill(vectors, vectors + 256, iret_handler);
    for (uint8_t v = vector_no::timer + 1; v <= vector_no::timer + 7; ++v) vectors[v] = eoi_handler;
    vectors[vector_no::timer] = bios_timer_handler;
}

}  // namespace pc
