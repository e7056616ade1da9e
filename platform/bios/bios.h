// The PC BIOS services the machine provides on its vectors.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

// The BIOS at power-on: IRET on every vector, the handlers of the hardware
// interrupts (08h-0Fh), video (10h), keyboard (16h) and time of day (1Ah),
// and its tick count from 0.
void install_bios(Machine& m);

// The timer ticks the BIOS 08h handler has counted since boot.
uint32_t bios_ticks();

}  // namespace pc
