#include "platform/machine.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/pc_host.h"
#include "platform/pc_services.h"
#include "platform/process/descriptors.h"

namespace pc {

Machine* detail::the_machine = nullptr;

namespace {

using detail::the_machine;

// On the real clock a waiting machine without an idle hint wakes for timer
// ticks about once a second, not 18.2 times.
const uint64_t kRealTickBatchNs = 1000000000ull - tick_time_ns(1);

uint64_t tick_batch_ns(const MachineConfig& c) {
    if (c.tick_batch_ns >= 0) return static_cast<uint64_t>(c.tick_batch_ns);
    return c.simulated ? 0 : kRealTickBatchNs;
}

// The one CPU, from power-on to the booted machine's: no device on the bus,
// interrupts enabled, and the first safe point entering the machine.
Cpu& power_on(Cpu& cpu) {
    cpu.interrupt_flag = true;
    cpu.bus.reset();
    cpu.bus.attention.want_pass();
    return cpu;
}

}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config),
      settings_(parse_settings(config)),
      clock_(config.simulated ? std::unique_ptr<Clock>(std::make_unique<SimClock>(config.start))
                              : std::unique_ptr<Clock>(std::make_unique<RealClock>())),
      cpu_(power_on(detail::the_cpu)),
      pic_(cpu_.bus),
      timer_(pic_),
      scheduler_(cpu_, pic_, timer_, *clock_, tick_batch_ns(config)),
      observer_(cpu_.bus, *clock_, config.log_ports) {
    pic_.plug_in();
    timer_.reset();
    clock_->ring_on_alarm(&cpu_.bus.attention);

    screen_.reset();
    keyboard_.reset();
    cpu_.keyboard = &keyboard_;

    // A caller who hangs up must become carrier loss, never a dead process.
    std::signal(SIGPIPE, SIG_IGN);
}

void Machine::set_vector(uint8_t n, Handler h) {
    cpu_.vectors[n] = h;
    // A Ctrl-Break that waited for the program's handler goes to it now.
    if (n == vector_no::ctrl_break && keyboard_.break_pending) cpu_.bus.attention.want_pass();
}

void Machine::ctrl_break() {
    keyboard_.break_pending = true;
    cpu_.bus.attention.want_pass();
    clock_->hurry();
}

bool Machine::key_typed(uint16_t word) {
    if (keyboard_.full()) {
        // A flood loses keys by the million: the count wraps rather than
        // overflows, and the painters only ask whether it moved.
        screen_.bells = static_cast<int>(static_cast<unsigned>(screen_.bells) + 1u);
        ++screen_.generation;
        return false;
    }
    keyboard_.buffer.push_back(word);
    return true;
}

void Machine::plug_uart(std::unique_ptr<Uart> card) {
    scheduler_.plug(card.get());
    uart_ = std::move(card);
}

bool Machine::on_callers_line(int fd) const {
    if (handed_line_fd_ >= 0 && same_file(fd, handed_line_fd_)) return true;
    switch (settings_.line.kind) {
        case LineSetting::Kind::stdio: return same_file(fd, 0) || same_file(fd, 1);
        case LineSetting::Kind::fd: return same_file(fd, settings_.line.fd);
        case LineSetting::Kind::device: return same_file(fd, settings_.line.path);
        default: return false;
    }
}

void Machine::report(const std::string& line) { host_report(line.c_str()); }

bool Machine::take_console_note(std::string& line) {
    if (console_notes_.empty()) return false;
    line = std::move(console_notes_.front());
    console_notes_.pop_front();
    return true;
}

void Machine::plug_console(std::unique_ptr<Console> console) {
    if (console_) scheduler_.unplug(console_.get());
    scheduler_.plug(console.get());
    console_ = std::move(console);
}

void Machine::plug(std::unique_ptr<Device> part) {
    scheduler_.plug(part.get());
    parts_.push_back(std::move(part));
}

void Machine::leave(int code) {
    if (ending_) return;
    ending_ = true;
    for (auto it = exit_hooks_.rbegin(); it != exit_hooks_.rend(); ++it) (*it)();
    if (!config_.observe_dir.empty()) observer_.write(config_.observe_dir, code, screen_, scheduler_.devices());
    for (Device* d : scheduler_.devices()) d->shutdown();
    for (auto& fn : final_hooks_) fn();
}

void Machine::leave_from_exit(int code) {
    // Through 21h/4Ch as a DOS program ends, so the program's own hooks on
    // 21h (the kit hands its port back there) see this end too.
    libc_exiting_ = true;
    Regs r;
    r.ax.set_h(dos_fn::exit);
    r.ax.set_l(static_cast<uint8_t>(code));
    detail::safe_point(cpu_);
    call_handler(cpu_, cpu_.vectors[vector_no::dos], r);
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

// The machine's own services of pc_services.h: HLT, the delay and the idle
// hints are the scheduler's.
void halt() { machine().scheduler().halt(); }

void delay(uint16_t ms) { machine().scheduler().delay_ms(ms); }

void idle_for_ticks(uint32_t ticks) { machine().scheduler().idle_for_ticks(ticks); }

void idle_until_next_minute() { machine().scheduler().idle_until_next_minute(); }

void idle_main_for_ticks(uint32_t ticks) { machine().scheduler().idle_main_for_ticks(ticks); }

}  // namespace pc
