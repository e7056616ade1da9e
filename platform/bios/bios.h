// The PC BIOS services the machine provides on its vectors.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class Machine;

// Installs video (10h) and keyboard (16h) on the machine's vectors.
void install_bios(Machine& m);

}  // namespace pc
