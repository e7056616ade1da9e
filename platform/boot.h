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

// Power-on reset, for a process that runs one machine after another (tests):
// the machine that booted, if any, leaves as a program ending with exit code
// 0 would (unless it has already), its parts giving their host sides back,
// and goes; the files DOS holds open are closed, the CPU is as at power-on,
// and the host's state (signals come, the command line taken, the console's
// terminal, the crash line, standard error's room) as in a fresh process.
// The next use of the machine boots it afresh. The kit's own globals are the
// kit's to reset (dk_power_on_reset, first).
void power_on_reset();

// The sysop's console served on a socket at `pattern` (%N the node), in
// place of any console before it; none when it cannot be served there.
void attach_socket_console(Machine& m, const std::string& pattern, const CallFacts& call);

}  // namespace pc
