// The machine's time and waiting: the passes that service its devices, the
// timeline of what a test scripts, the delivery of interrupts at the safe
// points, the waits of an idle machine with the program's idle hints, HLT
// and delays, and the busy-poll detector that turns a waiting loop into a
// halt.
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
#include <map>
#include <vector>

#include "platform/devices/cpu.h"
#include "platform/devices/device.h"
#include "platform/devices/pic.h"
#include "platform/devices/timer.h"
#include "platform/time/clock.h"

namespace pc {

class Scheduler {
public:
    // Delivers `pic`'s requests to `cpu`, raises `timer`'s ticks and takes
    // its time from `clock`. A waiting machine without an idle hint lets
    // ticks fall due for `tick_batch_ns` before it wakes to deliver them.
    Scheduler(Cpu& cpu, Pic& pic, Timer& timer, Clock& clock, uint64_t tick_batch_ns);
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // A device serviced at every pass from now on, after those plugged in
    // before it; and one that is taken off.
    void plug(Device* device);
    void unplug(Device* device);
    // In the order plugged in: the order of the passes, and of the end.
    const std::vector<Device*>& devices() const { return devices_; }

    // Something to happen at machine time `at_ns` (scripts of simulated runs).
    void at(uint64_t at_ns, std::function<void()> fn);

    // A safe point that found the attention rung.
    void take_interrupts();
    void halt();
    void delay_ms(uint32_t ms);
    // As delay_ms until machine time `deadline_ns`, but over as soon as
    // `waiting` answers false (asked before the first wait and after every
    // wake, once what woke the machine has been serviced).
    void wait_while(uint64_t deadline_ns, const std::function<bool()>& waiting);
    // Host waits so far (each a wake-up of an idle machine).
    uint64_t waits() const { return waits_; }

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
        const bool only_polls = cpu_.entries - entries_at_poll_ <= 1;
        if (only_polls) {
            ++idle_polls_;
            if (wake_looks_) --wake_looks_;
        } else {
            idle_polls_ = 1;
            wake_looks_ = 0;
            quiet_says_ = 0;
        }
        // A waiting loop that has gone round saying its next moment, with
        // nothing but polls since it last worked, halts at once; what it
        // produced goes out as it halts.
        const bool said = polls_since_said_ < kSaidWithin && quiet_says_ >= kQuietSays;
        ++polls_since_said_;
        poll_since_say_ = true;
        if (said ? wake_looks_ == 0 : idle_polls_ % kHostLookPolls == 2 || idle_polls_ >= kBusyPolls)
            idle_poll_acts(service, said);
        entries_at_poll_ = cpu_.entries;
    }
    // The idle hints of pc_services.h.
    void idle_for_ticks(uint32_t ticks);
    void idle_until_next_minute();
    void idle_main_for_ticks(uint32_t ticks);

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
    // A main line that says when it may act next (idle_until_next_minute,
    // idle_main_for_ticks) is taken to be waiting once it has said so this
    // many times with polls between them and no work since, the last within
    // the last kSaidWithin polls: it has gone round its loop once more
    // after its last work (which may have changed only its own state), and
    // looked at its keys and its clock again.
    static constexpr unsigned kQuietSays = 2;
    static constexpr unsigned kSaidWithin = 2;
    static constexpr uint64_t kNoHint = UINT64_MAX;

    static void on_idle_poll(void* scheduler);
    void idle_poll_acts(bool service, bool said);
    void main_said();
    void poll_events();
    void set_alarm(uint64_t now);
    void arm_alarm();
    void deliver();
    void catch_up_ticks(uint64_t woke_ns);
    uint64_t next_wake();
    void wait_until(uint64_t deadline_ns);
    void forget_hints();
    void wait_for_work(bool service);

    Cpu& cpu_;
    Pic& pic_;
    Timer& timer_;
    Clock& clock_;
    const uint64_t tick_batch_ns_;
    std::vector<Device*> devices_;
    std::multimap<uint64_t, std::function<void()>> timeline_;
    uint64_t heartbeat_ns_ = 0;
    uint64_t pass_ns_ = 0;       // machine time of the last pass
    uint64_t alarm_due_ = UINT64_MAX;  // the last pass's earliest deadline
    bool catching_up_ = false;   // delivering the ticks a wait let fall due
    uint64_t waits_ = 0;
    // Idle hints: the first tick, and the machine time, at which something
    // may be seen; cleared at every wake.
    uint64_t hint_tick_ = kNoHint;
    uint64_t hint_ns_ = kNoHint;
    uint64_t hint_said_at_ = 0;         // the timer's next tick when hint_tick_ was said
    uint64_t next_minute_tick_ns_ = 0;  // the first tick of the clock's next minute, once worked out
    uint64_t entries_at_poll_ = 0;      // the main line's entries (Cpu::entries) at the last idle poll
    unsigned idle_polls_ = 0;           // idle polls since the main line last worked
    unsigned polls_since_said_ = kSaidWithin;  // idle polls since the main line last said its next moment
    unsigned quiet_says_ = 0;       // times it said so, with polls between, since it last worked
    bool poll_since_say_ = false;   // an idle poll came since it last said so
    unsigned wake_looks_ = 0;           // polls still owed to a main line that has not worked since the last wake
};

}  // namespace pc
