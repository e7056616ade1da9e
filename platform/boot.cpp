#include "platform/boot.h"

#include <cstdlib>
#include <utility>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace pc {

using detail::the_machine;

namespace {

// The CPU at power-on: whatever the program does first (a port access, an
// interrupt, even with interrupts disabled) boots the machine and is then
// done on it.
void boot_first() {
    if (!the_machine) detail::boot_from_environment();
}

uint8_t power_on_read(void*, uint16_t port) {
    boot_first();
    return cpu().bus.in(port);
}

void power_on_write(void*, uint16_t port, uint8_t value) {
    boot_first();
    cpu().bus.out(port, value);
}

template <uint8_t kVector>
void power_on_vector(Regs& r) {
    boot_first();
    cpu().vectors[kVector](r);
}

template <size_t... kVectors>
constexpr auto power_on_vectors(std::index_sequence<kVectors...>) {
    struct Table {
        Handler vectors[256];
    };
    return Table{{power_on_vector<static_cast<uint8_t>(kVectors)>...}};
}

constexpr auto kPowerOnVectors = power_on_vectors(std::make_index_sequence<256>{});

}  // namespace

constinit Cpu detail::the_cpu{kPowerOnVectors.vectors, power_on_read, power_on_write};

void detail::take_interrupts() {
    boot_first();
    the_machine->take_interrupts();
}

Machine& detail::boot_from_environment() {
    boot(config_from_environment(), script_from_environment());
    return *the_machine;
}

void press_scripted_key(Machine& m, uint16_t word) {
    if (word == Machine::kCtrlBreakWord)
        m.ctrl_break();
    else
        m.key_typed(word);
}

void boot(const MachineConfig& config, const Script& script) {
    // The machine lives until the process ends; it is never destroyed, so no
    // handler can run against a half-torn-down machine.
    the_machine = new Machine(config);
    Machine& m = *the_machine;
    install_bios(m);
    install_dos(m);
    for (const auto& [at_ns, key] : script.keys) {
        const uint16_t k = key;
        m.scheduler().at(at_ns, [&m, k] { press_scripted_key(m, k); });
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
