// The PC BIOS services the machine provides on its vectors.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class Machine;

// Installs video (10h), keyboard (16h) and time of day (1Ah) on the
// machine's vectors.
void install_bios(Machine& m);

// The cursor of page 0 as the BIOS keeps it in its data area (0040:0050),
// read as a console driver reads it there: without a call, so that no hook
// on 10h sees it (none needs to).
CursorPos bios_data_cursor();

}  // namespace pc
