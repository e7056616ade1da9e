// Starting the machine: the PC with its BIOS and DOS, the devices and host
// backends its configuration names, and what a test scripts around it.
#pragma once

#include "platform/machine.h"
#include "platform/script.h"

namespace pc {

// Boot the machine with an explicit configuration (tests, before first use).
void boot(const MachineConfig& config, const Script& script = {});

// A key of a script (DOORKIT_KEYS, the host's KEY=) pressed on the local
// keyboard now: a BIOS key word, 0000h the Ctrl-Break.
void press_scripted_key(Machine& m, uint16_t word);

}  // namespace pc
