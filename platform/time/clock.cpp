#include "platform/time/clock.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace pc {

namespace {
uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

timespec to_timespec(uint64_t ns) {
    return timespec{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
}

// The real clock's alarm is a host timer whose signal only sets this flag
// and rings the machine's attention.
volatile std::sig_atomic_t alarm_rang = 0;
Attention* volatile alarm_attention = nullptr;
timer_t alarm_timer{};
void on_alarm(int) {
    alarm_rang = 1;
    if (Attention* a = alarm_attention) a->want_pass();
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

RealClock::RealClock() : boot_ns_(monotonic_ns()) {
    // Restarting calls keep the alarm invisible to host I/O; a wait in
    // poll simply ends early, as for any other signal.
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    // The signal goes to the machine's own thread: held off there during a
    // wait, it must not go to another thread instead (a library's, which
    // would see its sleep cut short).
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev._sigev_un._tid = gettid();  // what sigev_notify_thread_id names where it is defined
    ev.sigev_signo = SIGALRM;
    have_timer_ = timer_create(CLOCK_MONOTONIC, &ev, &alarm_timer) == 0;
    // Without a host timer the alarm is always rung: the clock is then read
    // at every safe point.
    alarm_rang = have_timer_ ? 0 : 1;
}

void RealClock::set_alarm(uint64_t at_ns) {
    alarm_attention = attention();
    // Without a host timer every safe point looks at the clock.
    if (!have_timer_) ring();
    if (!have_timer_ || (at_ns >= alarm_ns_ && !alarm_rang)) return;
    alarm_ns_ = at_ns;
    alarm_rang = 0;
    itimerspec its{};
    if (at_ns != UINT64_MAX) its.it_value = to_timespec(boot_ns_ + at_ns);
    // An absolute time already past rings at once.
    if (at_ns != UINT64_MAX && its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;
    timer_settime(alarm_timer, TIMER_ABSTIME, &its, nullptr);
}

uint64_t RealClock::now_ns() { return monotonic_ns() - boot_ns_ + skipped_ns(); }

DateTime RealClock::local_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != civil_second_) {
        tm t{};
        localtime_r(&ts.tv_sec, &t);
        civil_ = from_tm(t, 0);
        civil_second_ = ts.tv_sec;
    }
    DateTime d = civil_;
    d.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
    return d;
}

uint64_t RealClock::next_minute_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    // A leap second (tm_sec 60) counts as the minute's last moment.
    const uint64_t into_minute = std::min<uint64_t>(
        static_cast<uint64_t>(t.tm_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec), 59999999999ull);
    return now_ns() + 60000000000ull - into_minute;
}

bool RealClock::wait(uint64_t deadline_ns, std::vector<pollfd>& fds) {
    const uint64_t now = now_ns();
    if (deadline_ns <= now || skip(now, deadline_ns)) return !fds.empty() && poll(fds.data(), fds.size(), 0) > 0;
    const timespec ts = to_timespec(deadline_ns - now);
    // The alarm is for a running machine; a waiting one wakes at its
    // deadline. So the alarm's signal is held off for the wait instead of
    // the alarm being taken off and set again after it: one that rings
    // meanwhile wakes nobody, and is taken as the wait ends. ppoll gives
    // sub-millisecond wake-ups, so ticks are not late by a whole
    // millisecond each; any other signal (EINTR) ends the wait early.
    sigset_t during;
    pthread_sigmask(SIG_BLOCK, nullptr, &during);
    sigaddset(&during, SIGALRM);
    const int ready = ppoll(fds.data(), fds.size(), &ts, have_timer_ ? &during : nullptr);
    return ready != 0;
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

uint64_t SimClock::next_minute_ns() {
    const uint64_t second = static_cast<uint64_t>(start_epoch_s_) + now_ns_ / 1000000000ull;
    const uint64_t into_minute = second % 60 * 1000000000ull + now_ns_ % 1000000000ull;
    return now_ns_ + 60000000000ull - into_minute;
}

bool SimClock::wait(uint64_t deadline_ns, std::vector<pollfd>& fds) {
    // A host descriptor that is ready ends the wait at once, as on the real
    // clock; one that is not would only become ready in host time, which
    // this clock does not wait for.
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0) return true;
    skip(now_ns_, deadline_ns);
    advance_to(deadline_ns);
    return false;
}

}  // namespace pc
