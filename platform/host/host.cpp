#include "platform/host/host.h"

namespace pc {

void attach_host_devices(Machine& m) {
    attach_console(m);
    attach_serial(m);
}

}  // namespace pc
