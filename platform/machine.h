// The virtual PC: its CPU and bus (platform/cpu.h), the 8259, the timer
// tick, the text screen and keyboard buffer, time and waiting, and the
// devices and host backends attached to them. There is exactly one machine
// per process, reached through machine().
//
// Interrupts are delivered only at safe points: whenever the main line enters
// the machine (port access, software interrupt, STI, delay, HLT) with the
// interrupt flag set. The kit's shared state therefore needs no locking, and
// a run on the simulated clock is deterministic.
//
// A safe point enters the machine only when its attention is rung: by an
// interrupt request, by a device that has work for its service (a pass), by
// the clock's alarm for the earliest deadline of the timer, the timeline and
// the devices, by a wait or a host signal. Anywhere else it costs a load of
// that flag and no read of the host clock.
//
// A waiting machine sleeps until the next moment at which something the
// program does can be seen: the next timer tick, or later when the program
// has said with an idle hint (pc_services.h) that the ticks until then show
// nothing; a device's deadline; a host descriptor that becomes ready. When it
// wakes it is first given every tick that fell due before, in order, then
// whatever woke it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/devices/device.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"
#include "platform/devices/screen.h"
#include "platform/devices/timer.h"
#include "platform/devices/uart.h"
#include "platform/line_setting.h"
#include "platform/link.h"
#include "platform/observer.h"
#include "platform/pc_names.h"
#include "platform/scheduler.h"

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

    // Simulated caller line (its script: platform/script.h): attached when
    // `sim_line` is set.
    bool sim_line = false;
    bool uart_16550 = true;            // false: 8250/16450 without FIFOs
    uint32_t line_bps = 0;             // pacing of the transmitter; 0: as fast as taken
    uint16_t uart_base = 0;            // 0: wherever the door addresses it
    int uart_irq = -1;                 // -1: the standard IRQ for the base
};

// Read the machine configuration from DOORKIT_* environment variables.
MachineConfig config_from_environment();

class Machine final : public KeyboardLink {
public:
    explicit Machine(const MachineConfig& config);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- CPU and bus
    Cpu& cpu() { return cpu_; }
    Bus& bus() { return cpu_.bus; }
    bool interrupts_enabled() const { return cpu_.interrupt_flag; }
    Handler vector(uint8_t n) const { return cpu_.vectors[n]; }
    void set_vector(uint8_t n, Handler h);
    const std::vector<PortAccess>& port_log() const { return observer_.port_log(); }

    // --- Time and waiting
    uint64_t now_ns() { return clock_->now_ns(); }
    Clock& clock() { return *clock_; }
    Scheduler& scheduler() { return scheduler_; }
    // A safe point that found the attention rung.
    void take_interrupts() { scheduler_.take_interrupts(); }
    // Host waits so far (each a wake-up of an idle machine).
    uint64_t waits() const { return scheduler_.waits(); }

    // --- Devices
    Pic& pic() { return pic_; }
    Screen& screen() { return screen_; }
    Keyboard& keyboard() { return keyboard_; }
    // The serial card, once plugged in; nullptr before.
    Uart* uart() const { return uart_.get(); }
    void plug_uart(std::unique_ptr<Uart> card);
    // Any other part (the host's signals, the host ending a call, the
    // scripted host of a test): serviced at every pass from now on, after
    // those plugged in before it, and kept until the machine goes.
    void plug(std::unique_ptr<Device> part);
    const MachineConfig& config() const { return config_; }
    // MachineConfig::line as parsed at boot; what is wrong with it, if anything.
    const LineSetting& line_setting() const { return line_setting_; }
    const std::string& line_problem() const { return line_problem_; }
    // The sysop's console, when there is one; the terminal a program run
    // from the door may use. A console plugged in goes in place of the one
    // before it.
    Console* console() const { return console_.get(); }
    SysopTerminal* sysop_terminal() const { return console_.get(); }
    void plug_console(std::unique_ptr<Console> console);
    // A program the door runs (the DOS shell) has the sysop's terminal: a
    // caller's hang-up meanwhile waits until it has returned, and only the
    // host's asking the door to end hurries the machine. Its end rings the
    // attention, so that what waited is taken at the next safe point.
    const bool& running_program() const { return running_program_; }
    void set_running_program(bool running) {
        running_program_ = running;
        if (!running) cpu_.bus.attention.want_pass();
    }

    // The keyboard as the sysop types on it (link.h). The Ctrl-Break reaches
    // the program's own break handler at the next safe point, not only at
    // DOS's next call, so that a door polling the BIOS hears it too; DOS's
    // own handler, which would end the program without its close, never gets
    // it: the break waits for the program's.
    bool key_typed(uint16_t word) override;
    void ctrl_break() override;
    size_t keys_waiting() const override { return keyboard_.buffer.size(); }
    // What a sysop's console sees of the machine.
    ConsoleLink console_link() { return ConsoleLink{*clock_, screen_, *this}; }

    // --- Process
    void add_exit_hook(std::function<void()> fn) { exit_hooks_.push_back(std::move(fn)); }
    // Run after every device has given its host side back, in the order added.
    void add_final_hook(std::function<void()> fn) { final_hooks_.push_back(std::move(fn)); }
    // The one way out, taken once however the program ends (DOS 4Ch, a
    // return from main, exit()): the exit hooks, last added first, then what
    // a test observes, then every device gives its host side back (the line
    // gets every byte the UART still holds, the terminal its modes), then the
    // final hooks.
    void leave(int code);
    // leave(), then the host process ends with `code`.
    [[noreturn]] void end_process(int code);
    // exit() or a return from main: 21h/4Ch, then leave(); the C library
    // ends the process.
    void leave_from_exit(int code);
    // 21h/4Ch: ends the process, or only leaves when the program is already
    // on its way out through exit() and the C library ends it.
    void dos_exit(int code);

private:
    MachineConfig config_;
    std::string line_problem_;  // before line_setting_, whose parse fills it
    LineSetting line_setting_;
    std::unique_ptr<Clock> clock_;
    Cpu& cpu_;  // the one CPU (platform/cpu.h)
    Pic pic_;
    Timer timer_;
    Screen screen_;
    Keyboard keyboard_;
    Scheduler scheduler_;
    Observer observer_;
    std::unique_ptr<Uart> uart_;
    std::vector<std::unique_ptr<Device>> parts_;
    std::unique_ptr<Console> console_;
    bool running_program_ = false;
    std::vector<std::function<void()>> exit_hooks_;
    std::vector<std::function<void()>> final_hooks_;
    bool ending_ = false;
    bool libc_exiting_ = false;  // exit() or a return from main is under way
};

// The one machine. Boots from the environment on first use unless boot()
// ran (platform/boot.h).
namespace detail {
extern Machine* the_machine;
Machine& boot_from_environment();
}  // namespace detail
inline Machine& machine() { return detail::the_machine ? *detail::the_machine : detail::boot_from_environment(); }

}  // namespace pc
