// Host backends attached at boot from the machine's configuration: the local
// console (the sysop's terminal, or none) and the caller's line.
#pragma once

namespace pc {

class Machine;

void attach_host_devices(Machine& m);
void attach_console(Machine& m);
void attach_serial(Machine& m);
// The host ending a call that holds no line, delivered as Ctrl-Break.
void attach_host_end(Machine& m);
// The scripted host of a real-line run (MachineConfig::host_script), when set.
void attach_scripted_host(Machine& m);

}  // namespace pc
