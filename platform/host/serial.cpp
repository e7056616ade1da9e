// The serial card and the caller's host line. Not attached yet.
#include "platform/host/host.h"

namespace pc {

void attach_serial(Machine&) {}

}  // namespace pc
