#include "platform/host/host.h"

#include "platform/host/signals.h"

namespace pc {

void attach_host_devices(Machine& m) {
    host_signals::install();
    attach_console(m);
    attach_serial(m);
    attach_scripted_host(m);
}

}  // namespace pc
