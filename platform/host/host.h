// Host backends attached at boot from the machine's configuration: the local
// console (the sysop's terminal, or none) and the caller's line.
#pragma once

#include "platform/script.h"

namespace pc {

class Machine;

// The host's signals as the machine takes them.
void attach_signal_watch(Machine& m);
void attach_console(Machine& m);
// The host ending a call that holds no line, delivered as Ctrl-Break.
void attach_host_end(Machine& m);
// The scripted host of a real-line run (Script::host), when set.
void attach_scripted_host(Machine& m, const Script& script);

}  // namespace pc
