// The call log's last line when the door dies of a fatal signal: written
// from the signal handler, so only with what is safe there (open, write,
// close, and arithmetic on the clock).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/process/crash_line.h"
#include "platform/pc_host.h"
#include "platform/process/signals.h"

namespace pc {

namespace {

char log_path[4096];
char line_prefix[512];
long utc_offset_s = 0;  // local time less UTC, taken when the line was noted

struct Writer {
    char buf[1024];
    size_t n = 0;
    void add(const char* s) {
        while (*s && n + 1 < sizeof buf) buf[n++] = *s++;
    }
    void number(long v, int digits) {
        char d[24];
        int k = 0;
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && k < 20);
        while (k < digits) d[k++] = '0';
        while (k > 0 && n + 1 < sizeof buf) buf[n++] = d[--k];
    }
};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "a signal";
    }
}

// Days since 1970-01-01 to the civil date (Howard Hinnant's algorithm).
void civil_from_days(long z, long& y, long& m, long& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

void write_crash_line(int sig) {
    if (!log_path[0]) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec) + utc_offset_s;
    long days = local / 86400, secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long y, m, d;
    civil_from_days(days, y, m, d);
    Writer w;
    w.number(y, 4), w.add("-"), w.number(m, 2), w.add("-"), w.number(d, 2), w.add(" ");
    w.number(secs / 3600, 2), w.add(":"), w.number(secs / 60 % 60, 2), w.add(":"), w.number(secs % 60, 2);
    w.add(" ");
    w.add(line_prefix);
    w.add("killed by ");
    w.add(signal_name(sig));
    w.buf[w.n++] = '\n';
    // Not blocking: a log on a FIFO nobody reads must not hold the death.
    const int fd = open(log_path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    // One write, so that the line lands whole among other nodes' lines.
    (void)!write(fd, w.buf, w.n);
    close(fd);
}

}  // namespace

void note_crash_line(const char* path, const char* prefix) {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        host_signals::at_fatal_signal(write_crash_line);
    }
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    utc_offset_s = local.tm_gmtoff;
    std::strncpy(line_prefix, prefix ? prefix : "", sizeof line_prefix - 1);
    // Last, so that the handler never sees a path with an old prefix.
    std::strncpy(log_path, path ? path : "", sizeof log_path - 1);
}

void forget_crash_line() {
    log_path[0] = '\0';
    line_prefix[0] = '\0';
    utc_offset_s = 0;
}

}  // namespace pc
