// The PC BIOS services the machine provides on its vectors.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class Machine;

// Installs video (10h), keyboard (16h) and time of day (1Ah) on the
// machine's vectors.
void install_bios(Machine& m);

}  // namespace pc
