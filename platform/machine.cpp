#include "platform/machine.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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
// On the real clock a waiting machine without an idle hint wakes for timer
// ticks about once a second, not 18.2 times.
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

}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config),
      line_problem_(),
      line_setting_(parse_line_setting(config.line, line_problem_)),
      clock_(config.simulated ? std::unique_ptr<Clock>(std::make_unique<SimClock>(config.start))
                              : std::unique_ptr<Clock>(std::make_unique<RealClock>())),
      cpu_(detail::the_cpu),
      pic_(cpu_.bus),
      timer_(pic_) {
    // The one CPU, from power-on to the booted machine's.
    cpu_.interrupt_flag = true;
    cpu_.bus.reset();
    cpu_.bus.attention.want_pass();
    pic_.plug_in();
    timer_.reset();
    clock_->ring_on_alarm(&cpu_.bus.attention);
    if (config_.tick_batch_ns >= 0)
        tick_batch_ns_ = static_cast<uint64_t>(config_.tick_batch_ns);
    else
        tick_batch_ns_ = config_.simulated ? 0 : kRealTickBatchNs;

    std::fill(std::begin(cpu_.vectors), std::end(cpu_.vectors), iret_handler);
    for (uint8_t v = 0x09; v <= 0x0F; ++v) cpu_.vectors[v] = eoi_handler;
    cpu_.vectors[vector_no::timer] = bios_timer_handler;

    cpu_.bus.on_idle_poll(on_idle_poll, this);
    if (config_.log_ports) cpu_.bus.intercept(this, log_read, log_write);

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

uint8_t Machine::log_read(void* machine, uint16_t port) {
    auto* m = static_cast<Machine*>(machine);
    const uint8_t v = m->cpu_.bus.claimed_in(port);
    m->log_access(port, v, false);
    return v;
}

void Machine::log_write(void* machine, uint16_t port, uint8_t value) {
    auto* m = static_cast<Machine*>(machine);
    m->log_access(port, value, true);
    m->cpu_.bus.claimed_out(port, value);
}

void Machine::on_idle_poll(void* machine) { static_cast<Machine*>(machine)->idle_poll(false); }

void Machine::log_access(uint16_t port, uint8_t value, bool write) {
    port_log_.push_back({now_ns(), port, value, write});
}

void Machine::at(uint64_t at_ns, std::function<void()> fn) {
    timeline_.emplace(at_ns, std::move(fn));
    cpu_.bus.attention.want_pass();  // the alarm is set anew at the next pass
}

void Machine::add_device(std::unique_ptr<Device> device) {
    devices_.push_back(std::move(device));
    cpu_.bus.attention.want_pass();
}

void Machine::remove_device(Device* device) {
    std::erase_if(devices_, [device](const std::unique_ptr<Device>& d) { return d.get() == device; });
}

void Machine::poll_events() {
    cpu_.bus.attention.pass = 0;
    const uint64_t now = clock_->now_ns();
    pass_ns_ = now;
    while (!timeline_.empty() && timeline_.begin()->first <= now) {
        auto fn = std::move(timeline_.begin()->second);
        timeline_.erase(timeline_.begin());
        fn();
    }
    for (auto& d : devices_) d->service(now);
    timer_.raise_due(now);
    set_alarm(now);
}

// The next pass: at once when something is due already, else when the alarm
// rings for the earliest deadline.
void Machine::set_alarm(uint64_t now) {
    uint64_t due = timer_.deadline(now);
    if (!timeline_.empty()) due = std::min(due, timeline_.begin()->first);
    for (auto& d : devices_) due = std::min(due, d->next_deadline_ns());
    if (!clock_->simulated()) {
        if (now >= heartbeat_ns_) heartbeat_ns_ = now + kHeartbeatNs;
        due = std::min(due, heartbeat_ns_);
    }
    if (due <= now)
        cpu_.bus.attention.want_pass();
    else
        clock_->set_alarm(due);
}

void Machine::deliver() {
    while (cpu_.interrupt_flag && pic_.requested()) {
        const int irq = pic_.pending();
        if (irq < 0) return;
        pic_.acknowledge(irq);
        Regs r;
        // The handler's entries are not the main line's work.
        const uint64_t entries = cpu_.entries;
        call_handler(cpu_.vectors[static_cast<uint8_t>(0x08 + irq)], r);
        cpu_.entries = entries;
        entries_at_poll_ = std::min(entries_at_poll_, entries);
        // Ticks that fell due by the last pass follow one another in order;
        // later ones wait for the alarm.
        timer_.raise_due(pass_ns_);
    }
}

void Machine::take_interrupts() {
    Attention& a = cpu_.bus.attention;
    a.look = 0;
    if (a.pass && !catching_up_) poll_events();
    if (pic_.requested()) deliver();
}

// Ticks that fell due while the machine slept come first, in order, as they
// would have come had it been awake: before anything that woke it (a byte, a
// modem line, a key) is looked at, even by a handler that enables
// interrupts.
void Machine::catch_up_ticks(uint64_t woke_ns) {
    if (!cpu_.interrupt_flag || woke_ns == 0 || timer_.next_tick_ns() >= woke_ns) return;
    catching_up_ = true;
    pass_ns_ = woke_ns - 1;
    timer_.raise_due(pass_ns_);
    deliver();
    catching_up_ = false;
}

void Machine::idle_for_ticks(uint32_t ticks) {
    // Said again on a later tick, it replaces what was said before; said
    // twice on one tick (handlers chained on the timer), the nearer holds.
    const uint64_t due = timer_.next_tick() + ticks;
    hint_tick_ = hint_said_at_ == timer_.next_tick() ? std::min(hint_tick_, due) : due;
    hint_said_at_ = timer_.next_tick();
}

void Machine::idle_until_next_minute() {
    // From the first tick of the new minute on, as a machine that woke for
    // every tick would show it. The minute is worked out once: a waiting
    // loop says this at every poll.
    if (pass_ns_ >= next_minute_tick_ns_) next_minute_tick_ns_ = tick_time_ns(first_tick_from(clock_->next_minute_ns()));
    hint_ns_ = next_minute_tick_ns_;
}

void Machine::idle_main_for_ticks(uint32_t ticks) {
    // The last of those ticks, as a machine awake for every tick would see it.
    hint_ns_ = ticks ? tick_time_ns(timer_.next_tick() + ticks - 1) : 0;
}

uint64_t Machine::next_wake() {
    // Ticks that fall due while the machine waits are delivered, in order,
    // when it wakes; the wait ends for them at the first moment the program
    // may be seen to act, once the oldest is a batch late without a hint,
    // and at once for a host event or any other deadline. It sleeps past the
    // batch only on the word of both the timer's handlers (the ticks that
    // show nothing) and the waiting main line (its own next moment): either
    // alone may keep it shorter.
    bool unseen = false;
    for (auto& d : devices_) unseen = unseen || d->holds_unseen_change();
    const uint64_t tick_said =
        hint_tick_ != kNoHint && !unseen ? tick_time_ns(std::max(hint_tick_, timer_.next_tick())) : kNoHint;
    uint64_t wake = timer_.next_tick_ns() + tick_batch_ns_;
    if (tick_said != kNoHint && hint_ns_ != kNoHint)
        wake = std::min(tick_said, hint_ns_);
    else
        wake = std::min({wake, tick_said, hint_ns_});
    // A tick already due but held back (latched while interrupts are off)
    // must not end every wait at once: time goes on by a tick meanwhile.
    const uint64_t now = clock_->now_ns();
    if (timer_.next_tick_ns() <= now) wake = now + tick_time_ns(1);
    // A device that asked for a pass gets it before anything waits.
    if (cpu_.bus.attention.pass) return now;
    if (!timeline_.empty()) wake = std::min(wake, timeline_.begin()->first);
    for (auto& d : devices_) wake = std::min(wake, d->next_deadline_ns());
    return wake;
}

void Machine::wait_until(uint64_t deadline_ns) {
    std::vector<pollfd> fds;
    for (auto& d : devices_) d->add_poll_fds(fds);
    // A device that found work as it handed over its descriptors (a modem
    // line that moved) gets its pass before anything waits.
    if (cpu_.bus.attention.pass) deadline_ns = std::min(deadline_ns, clock_->now_ns());
    const bool event = clock_->wait(deadline_ns, fds);
    ++waits_;
    // Whatever the program said of its idleness held until now; the ticks
    // that fell due meanwhile say it afresh as they are given. A host event
    // may bring what they could not foresee (a carrier gone, a key): what
    // they said then holds no longer.
    forget_hints();
    catch_up_ticks(clock_->now_ns());
    if (event) forget_hints();
    cpu_.bus.attention.want_pass();
}

void Machine::forget_hints() {
    hint_tick_ = hint_ns_ = kNoHint;
    hint_said_at_ = 0;
}

void Machine::halt() {
    poll_events();
    if (cpu_.interrupt_flag && pic_.pending() >= 0) {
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
        cpu_.bus.attention.want_pass();
    }
    if (idle_polls_ >= kBusyPolls) {
        idle_polls_ = kBusyPolls - kPollsAfterWake;
        wait_for_work(service);
    }
}

void Machine::wait_for_work(bool service) {
    const bool saved = cpu_.interrupt_flag;
    if (service) cpu_.interrupt_flag = true;
    if (cpu_.interrupt_flag) {
        halt();
    } else {
        const uint64_t now = clock_->now_ns();
        wait_until(std::min(next_wake(), now + kPollPauseNs));
        poll_events();
    }
    cpu_.interrupt_flag = saved;
}

void Machine::delay_ms(uint32_t ms) {
    const uint64_t deadline = clock_->now_ns() + uint64_t{ms} * 1000000ull;
    detail::safe_point(cpu_);
    while (clock_->now_ns() < deadline) {
        // The main line's next moment is the end of the delay.
        hint_ns_ = std::min(hint_ns_, deadline);
        wait_until(std::min(deadline, next_wake()));
        // With interrupts off nothing is delivered, but the devices move on.
        if (!cpu_.interrupt_flag) poll_events();
        detail::safe_point(cpu_);
    }
}

void Machine::wait_while(uint64_t deadline_ns, const std::function<bool()>& waiting) {
    detail::safe_point(cpu_);
    while (clock_->now_ns() < deadline_ns && waiting()) {
        hint_ns_ = std::min(hint_ns_, deadline_ns);
        wait_until(std::min(deadline_ns, next_wake()));
        if (!cpu_.interrupt_flag) poll_events();
        detail::safe_point(cpu_);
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
    detail::safe_point(cpu_);
    call_handler(cpu_.vectors[vector_no::dos], r);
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

}  // namespace pc
