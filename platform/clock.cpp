#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cstdio>

namespace pc {

namespace {
constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kTickCycles = 65536;

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

DateTime from_tm(const tm& t, uint8_t hundredths) {
    DateTime d;
    d.year = static_cast<uint16_t>(t.tm_year + 1900);
    d.month = static_cast<uint8_t>(t.tm_mon + 1);
    d.day = static_cast<uint8_t>(t.tm_mday);
    d.weekday = static_cast<uint8_t>(t.tm_wday);
    d.hour = static_cast<uint8_t>(t.tm_hour);
    d.minute = static_cast<uint8_t>(t.tm_min);
    d.second = static_cast<uint8_t>(t.tm_sec);
    d.hundredths = hundredths;
    return d;
}
}  // namespace

uint64_t tick_time_ns(uint64_t n) {
    // Split so that the product never overflows 64 bits on long runs.
    const uint64_t cycles = n * kTickCycles;
    return (cycles / kPitHz) * 1000000000ull + (cycles % kPitHz) * 1000000000ull / kPitHz;
}

RealClock::RealClock() : boot_ns_(monotonic_ns()) {}

uint64_t RealClock::now_ns() { return monotonic_ns() - boot_ns_; }

DateTime RealClock::local_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return from_tm(t, static_cast<uint8_t>(ts.tv_nsec / 10000000));
}

void RealClock::wait(uint64_t deadline_ns, std::vector<pollfd>& fds) {
    const uint64_t now = now_ns();
    if (deadline_ns <= now) {
        if (!fds.empty()) poll(fds.data(), fds.size(), 0);
        return;
    }
    const uint64_t wait_ns = deadline_ns - now;
    const timespec ts{static_cast<time_t>(wait_ns / 1000000000ull), static_cast<long>(wait_ns % 1000000000ull)};
    // ppoll gives sub-millisecond wake-ups, so ticks are not late by a whole
    // millisecond each. A signal (EINTR) simply ends the wait early.
    ppoll(fds.data(), fds.size(), &ts, nullptr);
}

SimClock::SimClock(const std::string& start) {
    tm t{};
    int y = 2026, mo = 12, d = 22, h = 10, mi = 0, s = 0;
    if (!start.empty() && std::sscanf(start.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
        y = 2026, mo = 12, d = 22, h = 10, mi = 0, s = 0;
    }
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    start_epoch_s_ = static_cast<int64_t>(timegm(&t));
}

DateTime SimClock::local_time() {
    const time_t secs = static_cast<time_t>(start_epoch_s_ + static_cast<int64_t>(now_ns_ / 1000000000ull));
    tm t{};
    gmtime_r(&secs, &t);
    return from_tm(t, static_cast<uint8_t>((now_ns_ % 1000000000ull) / 10000000ull));
}

void SimClock::wait(uint64_t deadline_ns, std::vector<pollfd>& fds) {
    if (!fds.empty()) poll(fds.data(), fds.size(), 0);
    advance_to(deadline_ns);
}

}  // namespace pc
