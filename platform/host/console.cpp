// The sysop's console. Headless for now: the screen lives in memory only.
#include "platform/host/host.h"

namespace pc {

void attach_console(Machine&) {}

}  // namespace pc
