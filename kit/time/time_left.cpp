// The caller's time while the door runs: minutes in the door, time left,
// expiry, grants, and the used/left display.
#include <cstdio>

#include "kit/doorkit.h"
#include "kit/dropfile/pcboard_layout.h"
#include "kit/time/time_internal.h"

namespace {

// A negative difference has crossed midnight: 23:58 to 00:03 gives 3 - 1438 = -1435, which becomes
// 5.
int16_t wrap_day(int v) { return static_cast<int16_t>(v < 0 ? v + 1440 : v); }

int16_t minutes_since_start(bool set_time_on) {
    read_clock(system_time_HHMMSS);
    const int16_t now = hhmm_to_minutes(system_time_HHMMSS);
    const int16_t start = hhmm_to_minutes(door_start_time);
    if (set_time_on) time_on = start;
    return wrap_day(now - start);
}

int16_t minutes_remaining() { return static_cast<int16_t>(min_left - minutes_since_start(false)); }

// Uses the clock text as last read, so minutes_remaining() must run first to refresh it.
int16_t minutes_to_event() {
    return wrap_day(event_minutes() - hhmm_to_minutes(system_time_HHMMSS));
}

}  // namespace

int32_t get_time() {
    pc::Regs r;
    r.ax.set_h(pc::dos_fn::get_time);
    pc::intr(pc::vector_no::dos, r);
    // Seconds since midnight, from CH hours, CL minutes and DH seconds; the hundredths in DL are
    // dropped.
    return int32_t{r.cx.h()} * 3600 + int32_t{r.cx.l()} * 60 + r.dx.h();
}

void check_time_left() {
    const int16_t r = minutes_remaining();
    // What this finds changes only with the clock's minute.
    pc::idle_until_next_minute();
    // The stored minutes leave out the credit, which the expiry test below adds.
    if (!(line_format & 1) && PCB12 != 1) store_dropfile_word(r, pcboard::newer::kMinutesLeft);
    // A sum of exactly zero does not expire yet.
    if (static_cast<int16_t>(time_credit + r) < 0) {
        time_expired = 1;
        DUMP_USER = 1;
    }
}

void adjust_time_allowed(int16_t minutes) {
    if (line_format & 1) return;
    time_credit = static_cast<int16_t>(time_credit + minutes);
    const int16_t t = static_cast<int16_t>(minutes_remaining() + time_credit);
    // The older layout stores the credit without the cut at the event.
    if (PCB12 == 1) {
        store_dropfile_word(time_credit, pcboard::older::kTimeCredit);
        return;
    }
    const int16_t e = minutes_to_event();
    if (t > e) {
        // The excess comes out of the credit: t = 50, e = 30 and a credit of 40 leave 20, so the
        // time ends at the event.
        time_credit = static_cast<int16_t>(time_credit - (t - e));
        event_warning();
    }
    store_dropfile_word(time_credit, pcboard::newer::kTimeCredit);
}

void display_time() {
    const int left = minutes_remaining() + time_credit;
    // Passing true also sets time_on to the door's start minute.
    const int used = minutes_since_start(true) + prev_used;
    color(14);
    char text[160];
    if (graphics)
        std::snprintf(text, sizeof text, "%s(%s%d used, %s%d left%s) ", color_table[14], color_table[10], used,
                      color_table[12], left, color_table[14]);
    else
        std::snprintf(text, sizeof text, "(%d used, %d left) ", used, left);
    s_putstd(text);
}

int16_t dk_minutes_left() { return static_cast<int16_t>(minutes_remaining() + time_credit); }
