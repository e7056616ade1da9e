#include "platform/machine.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/signals.h"

namespace pc {

Machine* detail::the_machine = nullptr;

namespace {

using detail::the_machine;

// Longest pause of a wait while interrupts are off: nothing can be delivered,
// so the devices are given time to move on (a transmitter to empty).
constexpr uint64_t kPollPauseNs = 1000000;

// While the main line runs on the real clock, a pass at least this often,
// so that a device that reads the host on its own schedule (the terminal
// console's keys and frames) keeps it without waking a waiting machine.
constexpr uint64_t kHeartbeatNs = 10000000;
// On the real clock a waiting machine wakes for timer ticks about once a
// second, not 18.2 times.
const uint64_t kRealTickBatchNs = 1000000000ull - tick_time_ns(1);

// Vectors nobody hooked: IRET.
void iret_handler(Regs&) {}

// The firmware's own EOI goes straight to the controller, so the port log
// shows only what the program itself did.
void firmware_eoi() { machine().pic().write(pic_port::command, pic_cmd::eoi); }

// BIOS handlers of the hardware IRQs 1-7: acknowledge and return, so a stray
// or unclaimed interrupt never blocks lower levels.
void eoi_handler(Regs&) { firmware_eoi(); }

// BIOS 08h: count the tick (0040:006C) and acknowledge it.
void bios_timer_handler(Regs&) {
    machine().count_tick();
    firmware_eoi();
}

class PicPorts final : public PortDevice {
public:
    explicit PicPorts(Pic& pic) : pic_(pic) {}
    uint8_t in(uint16_t port) override { return pic_.read(port); }
    void out(uint16_t port, uint8_t value) override { pic_.write(port, value); }

private:
    Pic& pic_;
};

}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config), line_problem_(), line_setting_(parse_line_setting(config.line, line_problem_)) {
    if (config_.simulated)
        clock_ = std::make_unique<SimClock>(config_.start);
    else
        clock_ = std::make_unique<RealClock>();
    if (config_.tick_batch_ns >= 0)
        tick_batch_ns_ = static_cast<uint64_t>(config_.tick_batch_ns);
    else
        tick_batch_ns_ = config_.simulated ? 0 : kRealTickBatchNs;

    vectors_.fill(iret_handler);
    for (uint8_t v = 0x09; v <= 0x0F; ++v) vectors_[v] = eoi_handler;
    vectors_[vector_no::timer] = bios_timer_handler;
    install_bios(*this);
    install_dos(*this);

    pic_.reset();
    static PicPorts pic_ports(pic_);
    pic_ports_ = &pic_ports;
    map_ports(pic_port::command, 2, &pic_ports);

    screen_.reset();
    keyboard_.reset();
    for (const auto& [at_ns, key] : config_.keys) {
        const uint16_t k = key;
        at(at_ns, [this, k] {
            if (k == kCtrlBreakWord)
                ctrl_break();
            else
                keyboard_.buffer.push_back(k);
        });
    }

    // A caller who hangs up must become carrier loss, never a dead process.
    std::signal(SIGPIPE, SIG_IGN);
}

void Machine::ctrl_break() {
    keyboard_.break_pending = true;
    pass_wanted_ = true;
    clock_->hurry();
}

void Machine::log_access(uint16_t port, uint8_t value, bool write) {
    port_log_.push_back({now_ns(), port, value, write});
}

void Machine::map_ports(uint16_t first, uint16_t count, PortDevice* device) {
    for (uint16_t p = first; p < first + count; ++p) ports_[p & 0x3FF] = device;
}

void Machine::at(uint64_t at_ns, std::function<void()> fn) { timeline_.emplace(at_ns, std::move(fn)); }

void Machine::add_device(std::unique_ptr<Device> device) { devices_.push_back(std::move(device)); }

void Machine::remove_device(Device* device) {
    std::erase_if(devices_, [device](const std::unique_ptr<Device>& d) { return d.get() == device; });
}

void Machine::raise_due_tick(uint64_t now) {
    // One tick is latched at a time; the next one is raised once this one has
    // been taken, so a host stall delivers every tick that fell due, in order.
    if (now < next_tick_ns_ || (pic_.irr() & 0x01)) return;
    pic_.set_line(0, true);
    pic_.set_line(0, false);
    next_tick_ns_ = tick_time_ns(++next_tick_);
}

bool Machine::pass_due() const {
    return pass_wanted_ || clock_->rung() || (host_signals::hurry_wanted() && !clock_->hurrying());
}

void Machine::poll_events() {
    pass_wanted_ = false;
    const uint64_t now = clock_->now_ns();
    pass_ns_ = now;
    if (host_signals::take_interrupt()) ctrl_break();
    if (host_signals::hurry_wanted() && !clock_->hurrying()) clock_->hurry();
    while (!timeline_.empty() && timeline_.begin()->first <= now) {
        auto fn = std::move(timeline_.begin()->second);
        timeline_.erase(timeline_.begin());
        fn();
    }
    for (auto& d : devices_) d->service(now);
    raise_due_tick(now);
    set_alarm(now);
}

// The next pass: at once when something is due already, else when the alarm
// rings for the earliest deadline.
void Machine::set_alarm(uint64_t now) {
    uint64_t due = next_tick_ns_;
    if (!timeline_.empty()) due = std::min(due, timeline_.begin()->first);
    for (auto& d : devices_) due = std::min(due, d->next_deadline_ns());
    if (!clock_->simulated()) {
        if (now >= heartbeat_ns_) heartbeat_ns_ = now + kHeartbeatNs;
        due = std::min(due, heartbeat_ns_);
    }
    if (due <= now)
        pass_wanted_ = true;
    else
        clock_->set_alarm(due);
}

void Machine::deliver() {
    while (if_flag_ && pic_.requested()) {
        const int irq = pic_.pending();
        if (irq < 0) return;
        pic_.acknowledge(irq);
        Regs r;
        ++handler_depth_;
        call_handler(vectors_[static_cast<uint8_t>(0x08 + irq)], r);
        --handler_depth_;
        // Ticks that fell due by the last pass follow one another in order;
        // later ones wait for the alarm.
        raise_due_tick(pass_ns_);
    }
}

void Machine::take_interrupts() {
    if (pass_due()) poll_events();
    if (pic_.requested()) deliver();
}

uint64_t Machine::next_wake() {
    // Ticks that fall due while the machine waits are delivered, in order,
    // when it wakes; the wait ends for them only once the oldest is a batch
    // late, and at once for a host event or any other deadline.
    uint64_t wake = next_tick_ns_ + tick_batch_ns_;
    // A tick already due but held back (latched while interrupts are off)
    // must not end every wait at once: time goes on by a tick meanwhile.
    const uint64_t now = clock_->now_ns();
    if (next_tick_ns_ <= now) wake = now + tick_time_ns(1);
    if (!timeline_.empty()) wake = std::min(wake, timeline_.begin()->first);
    for (auto& d : devices_) wake = std::min(wake, d->next_deadline_ns());
    return wake;
}

void Machine::wait_until(uint64_t deadline_ns) {
    std::vector<pollfd> fds;
    for (auto& d : devices_) d->add_poll_fds(fds);
    clock_->wait(deadline_ns, fds);
    ++waits_;
    pass_wanted_ = true;
}

void Machine::halt() {
    poll_events();
    if (if_flag_ && pic_.pending() >= 0) {
        deliver();
        return;
    }
    wait_until(next_wake());
    poll_events();
    deliver();
}

void Machine::idle_poll_acts(bool service) {
    // From the first poll after work on, now and then until the loop halts:
    // what the work produced goes out now, and the host is looked at again
    // (the caller's next key may be there already).
    if (idle_polls_ % kHostLookPolls == 2) {
        for (auto& d : devices_) d->flush_host();
        pass_wanted_ = true;
    }
    if (idle_polls_ >= kBusyPolls) {
        idle_polls_ = kBusyPolls - kPollsAfterWake;
        wait_for_work(service);
    }
}

void Machine::wait_for_work(bool service) {
    const bool saved = if_flag_;
    if (service) if_flag_ = true;
    if (if_flag_) {
        halt();
    } else {
        const uint64_t now = clock_->now_ns();
        wait_until(std::min(next_wake(), now + kPollPauseNs));
        poll_events();
    }
    if_flag_ = saved;
}

void Machine::delay_ms(uint32_t ms) {
    const uint64_t deadline = clock_->now_ns() + uint64_t{ms} * 1000000ull;
    safe_point();
    while (clock_->now_ns() < deadline) {
        wait_until(std::min(deadline, next_wake()));
        safe_point();
    }
}

void* Machine::allocate(uint32_t bytes) {
    ++alloc_calls_;
    const auto& sizes = config_.fail_alloc_sizes;
    const auto& calls = config_.fail_alloc_calls;
    if (std::find(sizes.begin(), sizes.end(), bytes) != sizes.end()) return nullptr;
    if (std::find(calls.begin(), calls.end(), alloc_calls_) != calls.end()) return nullptr;
    return std::calloc(1, bytes ? bytes : 1);
}

void Machine::write_observation(int code) {
    const std::string& dir = config_.observe_dir;
    mkdir(dir.c_str(), 0755);
    {
        std::ofstream f(dir + "/exit");
        f << code << "\n";
    }
    {
        std::ofstream f(dir + "/screen.bin", std::ios::binary);
        for (const auto& row : screen_.cells)
            for (const auto& c : row) f.put(static_cast<char>(c.ch)).put(static_cast<char>(c.attr));
    }
    {
        std::ofstream f(dir + "/cursor");
        f << screen_.cursor_row << " " << screen_.cursor_col << " " << screen_.bells << "\n";
    }
    if (config_.log_ports) {
        std::ofstream f(dir + "/ports");
        for (const auto& a : port_log_)
            f << a.at_ns << " " << (a.write ? 'w' : 'r') << " " << a.port << " " << unsigned{a.value} << "\n";
    }
    for (auto& d : devices_) d->observe(dir);
}

void Machine::leave(int code) {
    if (ending_) return;
    ending_ = true;
    for (auto it = exit_hooks_.rbegin(); it != exit_hooks_.rend(); ++it) (*it)();
    if (!config_.observe_dir.empty()) write_observation(code);
    for (auto& d : devices_) d->shutdown();
    for (auto& fn : final_hooks_) fn();
}

void Machine::leave_from_exit(int code) {
    // Through 21h/4Ch as a DOS program ends, so the program's own hooks on
    // 21h (the kit hands its port back there) see this end too.
    libc_exiting_ = true;
    Regs r;
    r.ax.set_h(dos_fn::exit);
    r.ax.set_l(static_cast<uint8_t>(code));
    intr(vector_no::dos, r);
    leave(code);
}

void Machine::dos_exit(int code) {
    if (libc_exiting_) return leave(code);
    end_process(code);
}

void Machine::end_process(int code) {
    leave(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

Machine& detail::boot_from_environment() {
    boot(config_from_environment());
    return *the_machine;
}

void boot(const MachineConfig& config) {
    // The machine lives until the process ends; it is never destroyed, so no
    // handler can run against a half-torn-down machine.
    the_machine = new Machine(config);
    attach_host_devices(*the_machine);
    // A program that returns from main or calls exit() leaves as DOS 4Ch
    // would: nothing it sent may stay behind in the UART or the line.
    static bool exit_path_hooked = false;
    if (!exit_path_hooked) {
        exit_path_hooked = true;
        on_exit([](int status, void*) { the_machine->leave_from_exit(status); }, nullptr);
    }
}

}  // namespace pc
