// The host's signals as the machine takes them.
#pragma once

#include <memory>

#include "platform/devices/device.h"
#include "platform/link.h"

namespace pc {

// SIGINT on `keyboard` as its Ctrl-Break; SIGTERM, SIGINT or a caller gone
// for certain hurrying `clock`, but while `program_running` (a program the
// door runs has the sysop's terminal) only SIGTERM. Every wait polls its
// pipe, so that a signal ends the wait it comes in.
std::unique_ptr<Device> make_signal_watch(KeyboardLink& keyboard, Clock& clock, const bool& program_running);

}  // namespace pc
