// The PC BIOS services the machine provides on its vectors.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class Machine;

// The BIOS at power-on: IRET on every vector, the handlers of the hardware
// interrupts (08h-0Fh), video (10h), keyboard (16h) and time of day (1Ah),
// and its tick count from 0.
void install_bios(Machine& m);

// The timer ticks the BIOS 08h handler has counted since boot.
uint32_t bios_ticks();

// The cursor of page 0 as the BIOS keeps it in its data area (0040:0050),
// read as a console driver reads it there: without a call, so that no hook
// on 10h sees it (none needs to).
CursorPos bios_data_cursor();

}  // namespace pc
