// The scripted host of a real-line run (DOORKIT_HOST and DOORKIT_PEER): the
// board's signals to the door and the caller's side of the line, acted out
// inside the door process at given host times.
#pragma once

#include <memory>
#include <string>

#include "platform/devices/device.h"
#include "platform/link.h"
#include "platform/settings/script.h"

namespace pc {

// Host times from `clock`, the sysop's keys (KEY=) on `keyboard`, and the
// record of what the caller got and when each action was done in
// `observe_dir`; nullptr when `script` has no host.
std::unique_ptr<Device> make_scripted_host(Clock& clock, KeyboardLink& keyboard, const Script& script,
                                           const std::string& observe_dir);

}  // namespace pc
