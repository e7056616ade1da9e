// The virtual PC: CPU interrupt state and vector table, the port bus, the
// 8259, the timer tick, the text screen and keyboard buffer, DOS state, and
// the devices and host backends attached to them. There is exactly one
// machine per process, reached through machine().
//
// Interrupts are delivered only at safe points: whenever the main line enters
// the machine (port access, software interrupt, STI, delay, HLT) with the
// interrupt flag set. The kit's shared state therefore needs no locking, and
// a run on the simulated clock is deterministic.
//
// A safe point services the devices (a pass) only when one is due: after an
// access to a device's ports, after a wait or a host signal, or once the
// clock's alarm has rung for the earliest deadline of the timer, the
// timeline and the devices. Anywhere else it costs a few flag tests and no
// read of the host clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"
#include "platform/devices/screen.h"
#include "platform/line_setting.h"
#include "platform/pc.h"

struct pollfd;

namespace pc {

// One scripted event on the simulated caller's line (make_sim_line in
// platform/host/line_backends.h plays them).
struct LineEvent {
    uint64_t at_ns = 0;
    std::string bytes;  // bytes the caller sends at that time
    int dcd = -1, cts = -1, dsr = -1, ri = -1;  // modem lines: -1 unchanged, 0 off, 1 on
    int reading = -1;  // the caller takes what is sent: -1 unchanged, 0 stops, 1 takes it again
};

// One action of the scripted host of a real-line run, at a host time.
struct HostEvent {
    uint64_t at_ns = 0;
    // HUP, INT, TERM, KILL, SEGV, ABRT (signals); HANGUP, STALL, READ, READ=BYTES_PER_SECOND,
    // XOFF, SEND=BYTES (the caller)
    std::string action;
};

struct MachineConfig {
    bool simulated = false;
    std::string start;        // simulated date and time, "YYYY-MM-DD HH:MM:SS"
    std::string observe_dir;  // where to dump what was observed at process end
    bool log_ports = false;   // record every port access (simulated runs)
    std::vector<std::pair<uint64_t, uint16_t>> keys;  // scripted local keys: time, key word
    std::vector<uint32_t> fail_alloc_sizes;  // memory requests of these sizes are refused
    std::vector<unsigned> fail_alloc_calls;  // the Nth memory requests (from 1) are refused
    std::string console;  // DOORKIT_CONSOLE: "tty", "none", "unix:PATH", or empty for automatic
    std::string line;     // DOORKIT_LINE: the caller's host line, or empty for none
    // DOORKIT_HOST and DOORKIT_PEER: a scripted host and the caller's side of
    // the line handed to this process (read end, write end), for tests of
    // the real program on real lines.
    std::vector<HostEvent> host_script;
    int peer_in = -1, peer_out = -1;
    std::string charset;  // DOORKIT_CHARSET: "utf8" for a UTF-8 caller; "cp437" or empty: bytes as they are
    // How late a waiting machine may let timer ticks fall due before it wakes
    // to deliver them all, in order; -1: not at all on the simulated clock,
    // about a second on the real one.
    int64_t tick_batch_ns = -1;

    // Simulated caller line: attached when `sim_line` is set.
    bool sim_line = false;
    bool uart_16550 = true;            // false: 8250/16450 without FIFOs
    uint32_t line_bps = 0;             // pacing of the transmitter; 0: as fast as taken
    std::vector<LineEvent> line_script;
    uint16_t uart_base = 0;            // 0: wherever the door addresses it
    int uart_irq = -1;                 // -1: the standard IRQ for the base
};

// Read the machine configuration from DOORKIT_* environment variables.
MachineConfig config_from_environment();

struct PortAccess {
    uint64_t at_ns;
    uint16_t port;
    uint8_t value;
    bool write;
};

// Something on the I/O bus.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
};

// Something that lives on the machine's time base or talks to the host.
// service() runs at the passes of the safe points (after an access to the
// device's ports, after every wait, at its deadlines), so it must be cheap
// when nothing is due (no system call per port access).
class Device {
public:
    virtual ~Device() = default;
    virtual void service(uint64_t /*now_ns*/) {}
    // Earliest time at which the device has something to do; waits end then.
    virtual uint64_t next_deadline_ns() const { return UINT64_MAX; }
    // Host descriptors whose readiness should end a wait.
    virtual void add_poll_fds(std::vector<pollfd>& /*fds*/) {}
    // The main line has done its work and turned to polling: hand the host
    // at once whatever is held back for it (an echo, a prompt), and look at
    // the host again at the next service.
    virtual void flush_host() {}
    // The process is ending: give host resources back (terminal modes).
    virtual void shutdown() {}
    // Write what a test may want to see into `dir`.
    virtual void observe(const std::string& /*dir*/) {}
};

// The sysop's own terminal, when the local console is on one. The door lends
// it to a program it runs (the DOS shell) and takes it back afterwards.
class SysopTerminal {
public:
    virtual ~SysopTerminal() = default;
    // Stops drawing and reading keys and puts the terminal back in the modes
    // it had before the door, the cursor at the PC cursor. Answers the
    // descriptors the program gets as its standard input and output, or -1
    // for both when there is no terminal to lend now.
    virtual void lend(int& in_fd, int& out_fd) = 0;
    // Raw mode again, and the whole screen drawn afresh.
    virtual void take_back() = 0;
    // The terminal lent is one made for the program (a pseudo-terminal
    // relayed elsewhere): the program leads a session of its own with it as
    // its controlling terminal, so that the terminal's Ctrl-C reaches it.
    virtual bool made_for_program() const { return false; }
};

class Machine {
public:
    explicit Machine(const MachineConfig& config);

    // --- CPU
    bool interrupts_enabled() const { return if_flag_; }
    void set_interrupt_flag(bool on) {
        if_flag_ = on;
        if (on) safe_point();
    }
    void interrupt(uint8_t n, Regs& r) {  // INT n
        safe_point();
        call_handler(vectors_[n], r);
    }
    void call_handler(Handler h, Regs& r) {  // PUSHF + CALL FAR
        const bool saved = if_flag_;
        if_flag_ = false;
        h(r);
        if_flag_ = saved;
    }
    Handler vector(uint8_t n) const { return vectors_[n]; }
    void set_vector(uint8_t n, Handler h) {
        vectors_[n] = h;
        // A Ctrl-Break that waited for the program's handler goes to it now.
        if (n == vector_no::ctrl_break && keyboard_.break_pending) pass_wanted_ = true;
    }

    // --- Port bus (ten-bit ISA decode). Inline, with everything but the
    // device's own work out of line, since the kit makes several accesses
    // for every byte it sends.
    uint8_t in(uint16_t port) {
        safe_point();
        PortDevice* d = ports_[port & 0x3FF];
        if (!d) d = unclaimed_;
        const uint8_t v = d ? d->in(port) : 0xFF;  // a floating ISA bus reads all ones
        if (config_.log_ports) log_access(port, v, false);
        if (d != pic_ports_) pass_wanted_ = true;
        return v;
    }
    void out(uint16_t port, uint8_t value) {
        safe_point();
        if (config_.log_ports) log_access(port, value, true);
        PortDevice* d = ports_[port & 0x3FF];
        if (!d) d = unclaimed_;
        if (d) d->out(port, value);
        if (d != pic_ports_) pass_wanted_ = true;
    }
    void map_ports(uint16_t first, uint16_t count, PortDevice* device);
    // A device that answers for ports nobody claimed (the serial card, which
    // decodes at whatever base the software addresses).
    void set_unclaimed_ports(PortDevice* device) { unclaimed_ = device; }
    const std::vector<PortAccess>& port_log() const { return port_log_; }

    // --- Time and waiting
    uint64_t now_ns() { return clock_->now_ns(); }
    Clock& clock() { return *clock_; }
    void safe_point() {
        if (handler_depth_ == 0) ++main_entries_;
        if (if_flag_) take_interrupts();
    }
    void halt();
    void delay_ms(uint32_t ms);
    // Busy-poll detection. A device or service whose poll found nothing new
    // (an empty keyboard, an unchanged status register, a clock reading)
    // reports it here. A main line that has done nothing but such polls for a
    // while is waiting, and the machine halts until the next interrupt instead
    // of letting it spin; any other entry into the machine is work and starts
    // the count again, so a loop that polls between pieces of work is never
    // held back. Interrupt handlers neither count as work nor reset the count.
    // `service`: the poll is a BIOS or DOS service, which enables interrupts
    // while it waits (STI; HLT) whatever its caller's flag.
    void idle_poll(bool service) {
        // The poll's own entry into the machine is one; anything more was work.
        const bool only_polls = main_entries_ - entries_at_poll_ <= 1;
        idle_polls_ = only_polls ? idle_polls_ + 1 : 1;
        if (idle_polls_ % kHostLookPolls == 2 || idle_polls_ >= kBusyPolls) idle_poll_acts(service);
        entries_at_poll_ = main_entries_;
    }
    // Something to happen at machine time `at_ns` (scripts of simulated runs).
    void at(uint64_t at_ns, std::function<void()> fn);
    uint32_t bios_ticks() const { return bios_ticks_; }
    // Host waits so far (each a wake-up of an idle machine).
    uint64_t waits() const { return waits_; }

    // --- Devices
    Pic& pic() { return pic_; }
    Screen& screen() { return screen_; }
    Keyboard& keyboard() { return keyboard_; }
    void add_device(std::unique_ptr<Device> device);
    // Takes `device` off the machine and destroys it (a line replaced after boot).
    void remove_device(Device* device);
    template <class T>
    T* find_device() {
        for (auto& d : devices_)
            if (auto* t = dynamic_cast<T*>(d.get())) return t;
        return nullptr;
    }
    const MachineConfig& config() const { return config_; }
    // MachineConfig::line as parsed at boot; what is wrong with it, if anything.
    const LineSetting& line_setting() const { return line_setting_; }
    const std::string& line_problem() const { return line_problem_; }
    // The terminal a program run from the door may use; nullptr when none.
    SysopTerminal* sysop_terminal() const { return sysop_terminal_; }
    void set_sysop_terminal(SysopTerminal* t) { sysop_terminal_ = t; }

    // The PC's Ctrl-Break, from the sysop's keyboard (Ctrl-C on the terminal
    // console, the key word 0000h in a key script) or the host's SIGINT: the
    // program's own break handler (23h) gets it at the next safe point, not
    // only at DOS's next call, so that a door polling the BIOS hears it too;
    // and every wait left passes at once, as after SIGTERM, so the door
    // closes without delay. DOS's own handler, which would end the program
    // without its close, never gets it: the break waits for the program's.
    void ctrl_break();
    static constexpr uint16_t kCtrlBreakWord = 0x0000;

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

    // --- DOS memory (21h/48h): counts requests so a test can refuse the Nth.
    void* allocate(uint32_t bytes);

    // Counts a BIOS tick (0040:006C); the BIOS 08h handler that calls it
    // acknowledges the interrupt itself.
    void count_tick() { ++bios_ticks_; }

private:
    // Idle polls with no work between them after which the poller is taken
    // to be waiting. A loop that works between its polls enters the machine
    // for that work sooner: display_file sends (and resets the inactivity
    // count) at least every 254 bytes, each with one keyboard poll, and one
    // clock reading after each send. Kept short, since a waiting loop spins
    // this long after each key before it halts again.
    static constexpr unsigned kBusyPolls = 512;
    // Polls a waiting loop gets after each wake-up before the next halt, so
    // that it looks at whatever the interrupt brought (a key, a received
    // byte) at once, while a tick that brought nothing costs only these few.
    static constexpr unsigned kPollsAfterWake = 16;
    // Idle polls between looks at the host while a loop that has just
    // worked spins towards its halt.
    static constexpr unsigned kHostLookPolls = 32;

    void idle_poll_acts(bool service);
    void take_interrupts();
    void log_access(uint16_t port, uint8_t value, bool write);
    bool pass_due() const;
    void poll_events();
    void set_alarm(uint64_t now);
    void deliver();
    void raise_due_tick(uint64_t now);
    uint64_t next_wake();
    void wait_until(uint64_t deadline_ns);
    void wait_for_work(bool service);
    void write_observation(int code);

    MachineConfig config_;
    std::string line_problem_;  // before line_setting_, whose parse fills it
    LineSetting line_setting_;
    std::unique_ptr<Clock> clock_;
    bool if_flag_ = true;
    std::array<Handler, 256> vectors_{};
    std::array<PortDevice*, 1024> ports_{};
    PortDevice* unclaimed_ = nullptr;
    PortDevice* pic_ports_ = nullptr;  // needs no pass after an access
    bool pass_wanted_ = true;  // a device's ports were used, or the machine waited
    uint64_t pass_ns_ = 0;     // machine time of the last pass
    uint64_t heartbeat_ns_ = 0;
    uint64_t tick_batch_ns_ = 0;
    uint64_t waits_ = 0;
    std::vector<PortAccess> port_log_;
    Pic pic_;
    Screen screen_;
    Keyboard keyboard_;
    uint64_t next_tick_ = 1;  // index of the next PIT tick to raise
    uint64_t next_tick_ns_ = tick_time_ns(1);
    uint32_t bios_ticks_ = 0;
    unsigned handler_depth_ = 0;  // hardware interrupt handlers running
    uint64_t main_entries_ = 0;   // entries of the main line into the machine
    uint64_t entries_at_poll_ = 0;
    unsigned idle_polls_ = 0;     // idle polls since the main line last worked
    std::multimap<uint64_t, std::function<void()>> timeline_;
    std::vector<std::unique_ptr<Device>> devices_;
    SysopTerminal* sysop_terminal_ = nullptr;
    std::vector<std::function<void()>> exit_hooks_;
    std::vector<std::function<void()>> final_hooks_;
    unsigned alloc_calls_ = 0;
    bool ending_ = false;
    bool libc_exiting_ = false;  // exit() or a return from main is under way
};

// The one machine. Boots from the environment on first use unless boot() ran.
// Inline, since every port access and software interrupt of the kit asks.
namespace detail {
extern Machine* the_machine;
Machine& boot_from_environment();
}  // namespace detail
inline Machine& machine() { return detail::the_machine ? *detail::the_machine : detail::boot_from_environment(); }
// Boot the machine with an explicit configuration (tests, before first use).
void boot(const MachineConfig& config);

}  // namespace pc
