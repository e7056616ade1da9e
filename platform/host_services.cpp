// The host operations of pc_host.h that ask the board: the caller's line as
// the settings and the drop file wired it.
#include "platform/machine.h"
#include "platform/pc_host.h"

namespace pc {

bool line_from_settings() {
    const MachineConfig& c = machine().config();
    return c.sim_line || !c.line.empty();
}

bool caller_line_wired() {
    const Uart* uart = machine().uart();
    return uart && uart->line();
}

const char* line_gone_for_certain() {
    const Uart* uart = machine().uart();
    SerialLine* line = uart ? uart->line() : nullptr;
    return line ? line->gone_for_certain() : nullptr;
}

}  // namespace pc
