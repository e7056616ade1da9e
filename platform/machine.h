// The board: the PC's parts plugged together, the CPU's entry into them, and
// the one way out of the process. It holds each part by name: the CPU and
// its bus (devices/cpu.h), the 8259 and the timer, the screen and the
// keyboard buffer, the scheduler of time and waiting (scheduler.h), the
// observer a test reads (observer.h), the serial card with the caller's
// line, the sysop's console, and the host's other parts. There is exactly
// one machine per process, reached through machine(); a host backend never
// sees it, only the link it was handed (link.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/cpu.h"
#include "platform/devices/device.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"
#include "platform/devices/screen.h"
#include "platform/devices/timer.h"
#include "platform/devices/uart.h"
#include "platform/link.h"
#include "platform/observer.h"
#include "platform/pc_names.h"
#include "platform/scheduler.h"
#include "platform/settings/config.h"
#include "platform/settings/values.h"
#include "platform/time/clock.h"

namespace pc {

class Machine final : public KeyboardLink, public ConsoleReports {
public:
    explicit Machine(const MachineConfig& config);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- CPU and bus
    Cpu& cpu() { return cpu_; }
    Bus& bus() { return cpu_.bus; }
    Handler vector(uint8_t n) const { return cpu_.vectors[n]; }
    void set_vector(uint8_t n, Handler h);
    const std::vector<PortAccess>& port_log() const { return observer_.port_log(); }

    // --- Time and waiting
    uint64_t now_ns() { return clock_->now_ns(); }
    Clock& clock() { return *clock_; }
    Scheduler& scheduler() { return scheduler_; }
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
    // The configuration's settings as parsed at boot.
    const ParsedSettings& settings() const { return settings_; }
    // The host descriptor of the caller's line the drop file handed over (a
    // DOOR32.SYS socket handle), once wired; -1 before.
    int handed_line_fd() const { return handed_line_fd_; }
    void set_handed_line_fd(int fd) { handed_line_fd_ = fd; }
    // Whether `fd` reaches the caller: the line the settings name (stdio,
    // fd:N, a device), or the socket the drop file handed over.
    bool on_callers_line(int fd) const;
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
    // What a sysop's console says: on standard error (pc::host_report), and
    // for the call log, kept until taken, oldest first.
    void report(const std::string& line) override;
    void note(std::string line) override { console_notes_.push_back(std::move(line)); }
    bool take_console_note(std::string& line);
    // What a sysop's console sees of the machine.
    ConsoleLink console_link() { return ConsoleLink{*clock_, screen_, *this, *this}; }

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
    const ParsedSettings settings_;
    std::unique_ptr<Clock> clock_;
    Cpu& cpu_;  // the one CPU (devices/cpu.h)
    Pic pic_;
    Timer timer_;
    Screen screen_;
    Keyboard keyboard_;
    Scheduler scheduler_;
    Observer observer_;
    std::unique_ptr<Uart> uart_;
    std::vector<std::unique_ptr<Device>> parts_;
    std::unique_ptr<Console> console_;
    std::deque<std::string> console_notes_;
    int handed_line_fd_ = -1;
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
