#include "platform/scheduler.h"

#include <poll.h>

#include <algorithm>

namespace pc {

namespace {

// Longest pause of a wait while interrupts are off: nothing can be delivered,
// so the devices are given time to move on (a transmitter to empty).
constexpr uint64_t kPollPauseNs = 1000000;

// While the main line runs on the real clock, a pass at least this often,
// so that a device that reads the host on its own schedule (the terminal
// console's keys and frames) keeps it without waking a waiting machine.
constexpr uint64_t kHeartbeatNs = 10000000;

}  // namespace

Scheduler::Scheduler(Cpu& cpu, Pic& pic, Timer& timer, Clock& clock, uint64_t tick_batch_ns)
    : cpu_(cpu), pic_(pic), timer_(timer), clock_(clock), tick_batch_ns_(tick_batch_ns) {
    cpu_.bus.on_idle_poll(on_idle_poll, this);
}

void Scheduler::on_idle_poll(void* scheduler) { static_cast<Scheduler*>(scheduler)->idle_poll(false); }

void Scheduler::plug(Device* device) {
    devices_.push_back(device);
    cpu_.bus.attention.want_pass();
}

void Scheduler::unplug(Device* device) { std::erase(devices_, device); }

void Scheduler::at(uint64_t at_ns, std::function<void()> fn) {
    timeline_.emplace(at_ns, std::move(fn));
    cpu_.bus.attention.want_pass();  // the alarm is set anew at the next pass
}

void Scheduler::poll_events() {
    cpu_.bus.attention.pass = 0;
    const uint64_t now = clock_.now_ns();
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
// rings for the earliest deadline, set once the main line runs on
// (arm_alarm).
void Scheduler::set_alarm(uint64_t now) {
    uint64_t due = timer_.deadline(now);
    if (!timeline_.empty()) due = std::min(due, timeline_.begin()->first);
    for (auto& d : devices_) due = std::min(due, d->next_deadline_ns());
    if (!clock_.simulated()) {
        if (now >= heartbeat_ns_) heartbeat_ns_ = now + kHeartbeatNs;
        due = std::min(due, heartbeat_ns_);
    }
    if (due <= now)
        cpu_.bus.attention.want_pass();
    alarm_due_ = due;
}

// The main line runs on: the alarm is set for the last pass's deadline.
// Not while a pass is wanted already: the next safe point makes it, and
// sets the alarm then for what that pass leaves; a machine about to wait
// wakes at its deadlines without it. Every host timer call saved counts in
// a flood, where handlers and passes follow one another for each burst.
void Scheduler::arm_alarm() {
    if (!cpu_.bus.attention.pass) clock_.set_alarm(alarm_due_);
}

void Scheduler::deliver() {
    while (cpu_.interrupt_flag && pic_.requested()) {
        const int irq = pic_.pending();
        if (irq < 0) return;
        pic_.acknowledge(irq);
        Regs r;
        // The handler's entries are not the main line's work.
        const uint64_t entries = cpu_.entries;
        call_handler(cpu_, cpu_.vectors[static_cast<uint8_t>(0x08 + irq)], r);
        cpu_.entries = entries;
        entries_at_poll_ = std::min(entries_at_poll_, entries);
        // What the handler took in (a key, a received byte) is looked at
        // before the main line may halt again.
        wake_looks_ = kPollsAfterWake;
        // Ticks that fell due by the last pass follow one another in order;
        // later ones wait for the alarm.
        timer_.raise_due(pass_ns_);
    }
}

void Scheduler::take_interrupts() {
    Attention& a = cpu_.bus.attention;
    a.look = 0;
    if (a.pass && !catching_up_) poll_events();
    if (pic_.requested()) deliver();
    if (!catching_up_) arm_alarm();
}

// Ticks that fell due while the machine slept come first, in order, as they
// would have come had it been awake: before anything that woke it (a byte, a
// modem line, a key) is looked at, even by a handler that enables
// interrupts.
void Scheduler::catch_up_ticks(uint64_t woke_ns) {
    if (!cpu_.interrupt_flag || woke_ns == 0 || timer_.next_tick_ns() >= woke_ns) return;
    catching_up_ = true;
    pass_ns_ = woke_ns - 1;
    timer_.raise_due(pass_ns_);
    deliver();
    catching_up_ = false;
}

void Scheduler::idle_for_ticks(uint32_t ticks) {
    // Said again on a later tick, it replaces what was said before; said
    // twice on one tick (handlers chained on the timer), the nearer holds.
    const uint64_t due = timer_.next_tick() + ticks;
    hint_tick_ = hint_said_at_ == timer_.next_tick() ? std::min(hint_tick_, due) : due;
    hint_said_at_ = timer_.next_tick();
}

void Scheduler::idle_until_next_minute() {
    // From the first tick of the new minute on, as a machine that woke for
    // every tick would show it. The minute is worked out once: a waiting
    // loop says this at every poll.
    if (pass_ns_ >= next_minute_tick_ns_) next_minute_tick_ns_ = tick_time_ns(first_tick_from(clock_.next_minute_ns()));
    hint_ns_ = next_minute_tick_ns_;
    main_said();
}

void Scheduler::main_said() {
    polls_since_said_ = 0;
    if (poll_since_say_) ++quiet_says_;
    poll_since_say_ = false;
}

void Scheduler::idle_main_for_ticks(uint32_t ticks) {
    // The last of those ticks, as a machine awake for every tick would see it.
    hint_ns_ = ticks ? tick_time_ns(timer_.next_tick() + ticks - 1) : 0;
    main_said();
}

uint64_t Scheduler::next_wake() {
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
    const uint64_t now = clock_.now_ns();
    if (timer_.next_tick_ns() <= now) wake = now + tick_time_ns(1);
    // A device that asked for a pass gets it before anything waits.
    if (cpu_.bus.attention.pass) return now;
    if (!timeline_.empty()) wake = std::min(wake, timeline_.begin()->first);
    for (auto& d : devices_) wake = std::min(wake, d->next_deadline_ns());
    return wake;
}

void Scheduler::wait_until(uint64_t deadline_ns) {
    std::vector<pollfd> fds;
    for (auto& d : devices_) d->add_poll_fds(fds);
    // A device that found work as it handed over its descriptors (a modem
    // line that moved) gets its pass before anything waits.
    if (cpu_.bus.attention.pass) deadline_ns = std::min(deadline_ns, clock_.now_ns());
    const bool event = clock_.wait(deadline_ns, fds);
    ++waits_;
    // Whatever the program said of its idleness held until now; the ticks
    // that fell due meanwhile say it afresh as they are given. A host event
    // may bring what they could not foresee (a carrier gone, a key): what
    // they said then holds no longer.
    forget_hints();
    catch_up_ticks(clock_.now_ns());
    if (event) forget_hints();
    cpu_.bus.attention.want_pass();
}

void Scheduler::forget_hints() {
    hint_tick_ = hint_ns_ = kNoHint;
    hint_said_at_ = 0;
    polls_since_said_ = kSaidWithin;
    quiet_says_ = 0;
}

void Scheduler::halt() {
    poll_events();
    if (cpu_.interrupt_flag && pic_.pending() >= 0) {
        deliver();
        arm_alarm();
        return;
    }
    wait_until(next_wake());
    poll_events();
    deliver();
    arm_alarm();
}

void Scheduler::idle_poll_acts(bool service, bool said) {
    // From the first poll after work on, now and then until the loop halts:
    // what the work produced goes out now, and the host is looked at again
    // (the caller's next key may be there already).
    if (!said && idle_polls_ % kHostLookPolls == 2) {
        for (auto& d : devices_) d->flush_host();
        cpu_.bus.attention.want_pass();
    }
    if (said || idle_polls_ >= kBusyPolls) {
        idle_polls_ = kBusyPolls - kPollsAfterWake;
        wake_looks_ = kPollsAfterWake;
        wait_for_work(service);
    }
}

void Scheduler::wait_for_work(bool service) {
    const bool saved = cpu_.interrupt_flag;
    if (service) cpu_.interrupt_flag = true;
    if (cpu_.interrupt_flag) {
        halt();
    } else {
        const uint64_t now = clock_.now_ns();
        wait_until(std::min(next_wake(), now + kPollPauseNs));
        poll_events();
        arm_alarm();
    }
    cpu_.interrupt_flag = saved;
}

void Scheduler::delay_ms(uint32_t ms) {
    const uint64_t deadline = clock_.now_ns() + uint64_t{ms} * 1000000ull;
    detail::safe_point(cpu_);
    while (clock_.now_ns() < deadline) {
        // The main line's next moment is the end of the delay.
        hint_ns_ = std::min(hint_ns_, deadline);
        wait_until(std::min(deadline, next_wake()));
        // With interrupts off nothing is delivered, but the devices move on.
        if (!cpu_.interrupt_flag) poll_events();
        detail::safe_point(cpu_);
    }
    arm_alarm();
}

void Scheduler::wait_while(uint64_t deadline_ns, const std::function<bool()>& waiting) {
    detail::safe_point(cpu_);
    while (clock_.now_ns() < deadline_ns && waiting()) {
        hint_ns_ = std::min(hint_ns_, deadline_ns);
        wait_until(std::min(deadline_ns, next_wake()));
        if (!cpu_.interrupt_flag) poll_events();
        detail::safe_point(cpu_);
    }
    arm_alarm();
}

}  // namespace pc
