// Machine time. The real clock and the simulated clock meet here and nowhere
// else: everything above asks a Clock for integer nanoseconds and for the
// DOS date and time of day, and waits through it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/time/attention.h"

struct pollfd;

namespace pc {

struct DateTime {
    uint16_t year = 1980;
    uint8_t month = 1, day = 1, weekday = 0;
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic nanoseconds since the machine booted.
    virtual uint64_t now_ns() = 0;
    // Local date and time of day now.
    virtual DateTime local_time() = 0;
    // Machine time at which local_time() next shows a new minute.
    virtual uint64_t next_minute_ns() = 0;
    // Wait until `deadline_ns` or until one of `fds` is ready, whichever
    // comes first; true when a host event (a ready descriptor, a signal)
    // ended it. The simulated clock jumps to the deadline unless one is
    // ready already (host descriptors are only polled without waiting).
    virtual bool wait(uint64_t deadline_ns, std::vector<pollfd>& fds) = 0;
    virtual bool simulated() const = 0;
    // The alarm: once machine time reaches the time set (UINT64_MAX: never)
    // a pass is wanted on the attention given to ring_on_alarm, so the
    // machine reads no host clock at its safe points. Setting a later time
    // than one already set may keep the earlier one: the alarm then rings
    // early, and the machine sets it again.
    virtual void set_alarm(uint64_t at_ns) = 0;
    void ring_on_alarm(Attention* attention) { attention_ = attention; }

    // The host asked the process to end: from now on every wait passes at
    // once, machine time jumping over it, so that the program's remaining
    // delays and time-outs run out without costing the host any time.
    void hurry() { hurry_ = true; }
    bool hurrying() const { return hurry_; }
    // Machine time less the waits that hurrying skipped: the time the host
    // has seen pass since boot.
    uint64_t host_ns() { return now_ns() - skipped_ns_; }

protected:
    void ring() {
        if (attention_) attention_->want_pass();
    }
    Attention* attention() const { return attention_; }
    // Called by wait() when hurrying: answers whether the wait was skipped.
    bool skip(uint64_t now_ns, uint64_t deadline_ns) {
        if (!hurry_) return false;
        if (deadline_ns > now_ns) skipped_ns_ += deadline_ns - now_ns;
        return true;
    }
    uint64_t skipped_ns() const { return skipped_ns_; }

private:
    Attention* attention_ = nullptr;
    bool hurry_ = false;
    uint64_t skipped_ns_ = 0;
};

class RealClock final : public Clock {
public:
    RealClock();
    uint64_t now_ns() override;
    DateTime local_time() override;
    uint64_t next_minute_ns() override;
    bool wait(uint64_t deadline_ns, std::vector<pollfd>& fds) override;
    bool simulated() const override { return false; }
    void set_alarm(uint64_t at_ns) override;

private:
    uint64_t boot_ns_;
    uint64_t alarm_ns_ = UINT64_MAX;
    bool have_timer_ = false;
    // The civil time of the last second asked for: doors ask many times a
    // second, and the zone rules need not be consulted again within one.
    time_t civil_second_ = -1;
    DateTime civil_{};
};

class SimClock final : public Clock {
public:
    // `start` is "YYYY-MM-DD HH:MM:SS"; an empty or malformed text starts at
    // 2026-12-22 10:00:00.
    explicit SimClock(const std::string& start);
    uint64_t now_ns() override { return now_ns_; }
    DateTime local_time() override;
    uint64_t next_minute_ns() override;
    bool wait(uint64_t deadline_ns, std::vector<pollfd>& fds) override;
    bool simulated() const override { return true; }
    void set_alarm(uint64_t at_ns) override {
        alarm_ns_ = at_ns;
        if (rung()) ring();
    }
    // Time moves only here (and in wait): the alarm rings as it is passed.
    void advance_to(uint64_t t) {
        if (t > now_ns_) now_ns_ = t;
        if (rung()) ring();
    }

private:
    bool rung() const { return now_ns_ >= alarm_ns_; }

    uint64_t now_ns_ = 0;
    uint64_t alarm_ns_ = UINT64_MAX;
    int64_t start_epoch_s_ = 0;  // seconds since 1970, local civil time
};

}  // namespace pc
