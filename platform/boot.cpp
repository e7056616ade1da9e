#include "platform/boot.h"

#include <cstdlib>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace pc {

using detail::the_machine;

Machine& detail::boot_from_environment() {
    boot(config_from_environment(), script_from_environment());
    return *the_machine;
}

Cpu& detail::boot_cpu() { return boot_from_environment().cpu(); }

void boot(const MachineConfig& config, const Script& script) {
    // The machine lives until the process ends; it is never destroyed, so no
    // handler can run against a half-torn-down machine.
    the_machine = new Machine(config);
    Machine& m = *the_machine;
    detail::cpu = &m.cpu();
    install_bios(m);
    install_dos(m);
    for (const auto& [at_ns, key] : script.keys) {
        const uint16_t k = key;
        m.at(at_ns, [&m, k] {
            if (k == Machine::kCtrlBreakWord)
                m.ctrl_break();
            else
                m.keyboard().buffer.push_back(k);
        });
    }
    attach_host_devices(m, script);
    // A program that returns from main or calls exit() leaves as DOS 4Ch
    // would: nothing it sent may stay behind in the UART or the line.
    static bool exit_path_hooked = false;
    if (!exit_path_hooked) {
        exit_path_hooked = true;
        on_exit([](int status, void*) { the_machine->leave_from_exit(status); }, nullptr);
    }
}

}  // namespace pc
