#include "platform/host/host.h"

#include "platform/host/signals.h"

namespace pc {

void attach_host_devices(Machine& m) {
    host_signals::install();
    // A line that waits for its caller waits with the sysop's terminal still
    // as it was, so that Ctrl-C there gives up the wait.
    attach_serial(m);
    attach_console(m);
    attach_host_end(m);
    attach_scripted_host(m);
}

}  // namespace pc
