// The serial card and the caller's line, wired up at boot: the line the
// configuration names (the scripted caller of simulated runs, or a host
// line), behind the caller's terminal layer when asked, on a card on the bus.
#include <cstdio>

#include "platform/host/host.h"
#include "platform/host/line_backends.h"
#include "platform/machine.h"
#include "platform/pc_host.h"

namespace pc {

void attach_serial(Machine& m, const std::vector<LineEvent>& script) {
    const MachineConfig& c = m.config();
    std::unique_ptr<SerialLine> line;
    if (c.sim_line) {
        line = make_sim_line(m, script);
    } else if (!c.line.empty()) {
        std::string error = m.line_problem();
        const bool ask_charset = terminal_wish(c).charset == TerminalWish::Charset::automatic;
        if (error.empty()) line = open_host_line(m.line_setting(), error, ask_charset);
        // The door then runs with no caller on the line, and ends at open
        // for want of carrier.
        if (!line) std::fprintf(stderr, "DOORKIT_LINE=%s: %s\n", c.line.c_str(), error.c_str());
    }
    line = with_terminal_layer(std::move(line), c);
    auto card = std::make_unique<Uart>(m.bus(), m.pic(), m.clock(), c.uart_16550, c.sim_line ? c.line_bps : 0);
    Uart& uart = *card;
    if (c.uart_base)
        uart.plug_in_at(c.uart_base, c.uart_irq);
    else
        uart.plug_in_anywhere(c.uart_irq);
    m.plug_uart(std::move(card));
    uart.attach_line(std::move(line));
    uart.reset();  // powered on with the line already connected: no modem-line changes to report
}

const char* line_gone_for_certain() {
    const Uart* uart = machine().uart();
    SerialLine* line = uart ? uart->line() : nullptr;
    return line ? line->gone_for_certain() : nullptr;
}

}  // namespace pc
