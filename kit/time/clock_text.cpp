// The DOS clock and date as the kit's fixed texts, and minute parsing.
#include "kit/doorkit.h"
#include "kit/time/time_internal.h"

namespace {

// The remainder keeps each place a single digit: 123 gives "23". No terminator is written; the
// caller places it.
void two_digits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// A decimal number after leading blanks; stops at the first non-digit or after
// `max` characters.
int read_decimal(const char* p, const char* end) {
    while (p < end && *p == ' ') ++p;
    int v = 0;
    while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    // Blanks alone or a leading non-digit give 0.
    return v;
}

}  // namespace

// The buffer needs nine bytes: eight characters and the terminator.
char* read_clock(char* buffer) {
    pc::Regs r;
    r.ax.set_h(pc::dos_fn::get_time);
    pc::intr(pc::vector_no::dos, r);
    two_digits(buffer, r.cx.h());
    buffer[2] = ':';
    two_digits(buffer + 3, r.cx.l());
    buffer[5] = ':';
    two_digits(buffer + 6, r.dx.h());
    buffer[8] = '\0';
    return buffer;
}

char* read_date(char* buffer) {
    pc::Regs r;
    r.ax.set_h(pc::dos_fn::get_date);
    pc::intr(pc::vector_no::dos, r);
    int year = r.cx.x - 2000;
    // DOS dates start in 1980, so 1999 gives -1 here and becomes 99.
    if (year < 0) year += 100;
    two_digits(buffer, r.dx.h());
    buffer[2] = '/';
    two_digits(buffer + 3, r.dx.l());
    buffer[5] = '/';
    two_digits(buffer + 6, static_cast<unsigned>(year));
    buffer[8] = '\0';
    return buffer;
}

void stamp_door_start(char* time_buffer, char* date_buffer) {
    read_date(date_buffer);
    read_clock(time_buffer);
    // minutes_since_start measures from this second reading, which can be a second later than the
    // text in time_buffer.
    read_clock(door_start_time);
}

int16_t hhmm_to_minutes(const char* text) {
    const char* colon = text;
    while (*colon && *colon != ':') ++colon;
    if (!*colon) return 0;
    // At most two characters after the colon count, so seconds are ignored: "13:05:42" gives 13 *
    // 60 + 5 = 785.
    const char* minutes_end = colon + 1;
    while (minutes_end < colon + 3 && *minutes_end) ++minutes_end;
    return static_cast<int16_t>(read_decimal(text, colon) * 60 + read_decimal(colon + 1, minutes_end));
}
