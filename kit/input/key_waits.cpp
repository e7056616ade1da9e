// Waits for one key: for Enter, for any key, and the single look for a
// given key that display_file makes once per byte.
#include "kit/console/sysop_key.h"
#include "kit/doorkit.h"

namespace {

constexpr char kPressEnter[] = " Press (Enter) to continue: ";
constexpr int kPressEnterLength = sizeof kPressEnter - 1;

bool local_extended() { return key_source == 1 && extended_key == 1; }

}  // namespace

int16_t check_keypress(int16_t awaited) {
    const int16_t key = inkey();
    // A local extended key goes to the sysop first; only one that is not
    // the sysop's may be the key looked for.
    if (take_sysop_key()) return 0;
    return key == awaited ? 1 : 0;
}

int16_t check_CR() { return check_keypress(pc::ascii::cr); }

void force_enter() {
    s_puts(kPressEnter);
    while (check_CR() != 1 && DUMP_USER != 1) {
    }
    // Each step blanks the cell under the cursor and ends one column
    // further left, so the cursor ends where the prompt began.
    for (int i = 0; i < kPressEnterLength; ++i) {
        if (graphics)
            s_putstd(" \x1b[2D");
        else
            s_puts(" \b\b");
    }
}

int16_t wait_keypress() {
    status_refresh = 0;
    for (;;) {
        const int16_t key = inkey();
        check_time_left();
        if (status_refresh) refresh_status();
        if (DUMP_USER == 1) return 1;
        if (key == 0) continue;
        if (take_sysop_key()) continue;
        if (local_extended()) return 1;
        return key;
    }
}
