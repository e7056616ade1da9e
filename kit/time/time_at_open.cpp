// The caller's time as the door opens: the host's event cut, the credit moved
// aside, and the older PCBOARD.SYS layout's minutes left.
#include "kit/doorkit.h"
#include "kit/time/time_internal.h"

int16_t event_minutes() { return hhmm_to_minutes(event_time); }

int16_t event_after_logon() {
    const int16_t e = event_minutes();
    const int16_t l = hhmm_to_minutes(time_logged);
    return e > l ? static_cast<int16_t>(e - l) : 0;
}

void event_warning() {
    newline();
    color(12);
    s_puts("Warning, Time adjusted due to upcoming event!");
}

void apply_event_at_open() {
    if (event_active == 1 && event_slide != 1 && PCB12 != 1 && !(line_format & 1)) {
        const int16_t m = event_after_logon();
        if (m != 0) {
            min_left = m;
            event_warning();
        }
    }
    time_credit_old = time_credit;
    time_credit = 0;
}

void pcb12_time_left() {
    read_clock(system_time_HHMMSS);
    int16_t d = static_cast<int16_t>(hhmm_to_minutes(system_time_HHMMSS) - hhmm_to_minutes(time_logged));
    if (d < 0) d = static_cast<int16_t>(d + 1440);
    min_left = static_cast<int16_t>(time_limit - d);
}
