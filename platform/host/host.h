// The host's parts of the board beside the caller's line and the sysop's
// console: its signals, its ending of a call, and the scripted host of a
// test.
#pragma once

#include <memory>
#include <string>

#include "platform/devices/device.h"
#include "platform/link.h"
#include "platform/script.h"

namespace pc {

class Machine;

// The host's signals as the machine takes them: SIGINT on `keyboard` as its
// Ctrl-Break, SIGTERM (or a caller gone for certain) hurrying `clock`, but
// not while `program_running` (a program the door runs has the sysop's
// terminal) for anything but SIGTERM.
std::unique_ptr<Device> make_signal_watch(KeyboardLink& keyboard, Clock& clock, const bool& program_running);
// The host ending a call that holds no line, delivered as Ctrl-Break.
void attach_host_end(Machine& m);
// The scripted host of a real-line run (Script::host), keys on `keyboard`,
// its record in `observe_dir`; nullptr when the script has none.
std::unique_ptr<Device> make_scripted_host(Clock& clock, KeyboardLink& keyboard, const Script& script,
                                           const std::string& observe_dir);

}  // namespace pc
