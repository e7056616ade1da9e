// The machine's configuration: its DOORKIT_* settings as they are given
// (settings.h says what each takes), and what a test sets beside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct MachineConfig {
    bool simulated = false;
    std::string start;        // simulated date and time, "YYYY-MM-DD HH:MM:SS"
    std::string observe_dir;  // where to dump what was observed at process end
    bool log_ports = false;   // record every port access
    std::vector<uint32_t> fail_alloc_sizes;  // memory requests of these sizes are refused
    std::vector<unsigned> fail_alloc_calls;  // the Nth memory requests (from 1) are refused
    std::string console;  // DOORKIT_CONSOLE: "tty", "none", "unix:PATH", or empty for automatic
    std::string line;     // DOORKIT_LINE: the caller's host line, or empty for none
    std::string charset;  // DOORKIT_CHARSET: "utf8" for a UTF-8 caller; "cp437" or empty: bytes as they are; "auto", "auto:cp437", "auto:utf8": found at open
    bool probe = false;   // DOORKIT_PROBE=1: ask the caller's terminal its screen size where the line does not say it
    // How late a waiting machine that has no idle hint may let timer ticks
    // fall due before it wakes to deliver them all, in order; -1: not at all
    // on the simulated clock, about a second on the real one.
    int64_t tick_batch_ns = -1;

    // Simulated caller line (its script: script.h): attached when
    // `sim_line` is set.
    bool sim_line = false;
    bool uart_16550 = true;            // false: 8250/16450 without FIFOs
    uint32_t line_bps = 0;             // pacing of the transmitter; 0: as fast as taken
    uint16_t uart_base = 0;            // 0: wherever the door addresses it
    int uart_irq = -1;                 // -1: the standard IRQ for the base
};

// Read the machine configuration from DOORKIT_* environment variables.
MachineConfig config_from_environment();

}  // namespace pc
