// Starting the machine: the PC with its BIOS and DOS, the devices and host
// backends its configuration names, and what a test scripts around it.
#pragma once

#include <string>

#include "platform/consoles/socket_console.h"
#include "platform/machine.h"
#include "platform/settings/script.h"

namespace pc {

// Boot the machine with an explicit configuration (tests, before first use).
void boot(const MachineConfig& config, const Script& script = {});

// The sysop's console served on a socket at `pattern` (%N the node), in
// place of any console before it; none when it cannot be served there.
void attach_socket_console(Machine& m, const std::string& pattern, const CallFacts& call);

}  // namespace pc
