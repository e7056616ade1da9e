// The serial card and the caller's line, wired up at boot: the line the
// configuration names (the scripted caller of simulated runs, or a host
// line), behind the character-set layer when asked, on a card on the bus.
#include <cstdio>

#include "platform/host/host.h"
#include "platform/host/line_backends.h"

namespace pc {

void attach_serial(Machine& m) {
    const MachineConfig& c = m.config();
    std::unique_ptr<SerialLine> line;
    if (c.sim_line) {
        line = make_sim_line(m, c);
    } else if (!c.line.empty()) {
        std::string error = m.line_problem();
        if (error.empty()) line = open_host_line(m.line_setting(), error);
        // The door then runs with no caller on the line, and ends at open
        // for want of carrier.
        if (!line) std::fprintf(stderr, "DOORKIT_LINE=%s: %s\n", c.line.c_str(), error.c_str());
    }
    if (line && c.charset == "utf8") line = make_utf8_line(std::move(line));
    Uart& uart = plug_in_uart(m, c.uart_16550, c.sim_line ? c.line_bps : 0);
    uart.attach_line(std::move(line));
    uart.reset();  // powered on with the line already connected: no modem-line changes to report
}

}  // namespace pc
