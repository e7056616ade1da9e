// The sysop's function keys at the local keyboard. Only the key waits hand
// keys here, and only keys typed at the local keyboard: a caller's NUL and
// scan code never arrive.
#include "kit/console/sysop_key.h"

#include "kit/doorkit.h"
#include "kit/dropfile/pcboard_layout.h"

namespace {

namespace key {
constexpr int16_t f3 = 0x3D00;
constexpr int16_t f4 = 0x3E00;
constexpr int16_t f5 = 0x3F00;
constexpr int16_t f7 = 0x4100;
constexpr int16_t f8 = 0x4200;
constexpr int16_t f9 = 0x4300;
constexpr int16_t alt_h = 0x2300;
constexpr int16_t alt_n = 0x3100;
constexpr int16_t alt_x = 0x2D00;
}  // namespace key

// The keys of the status line's key list: the sysop's on every drop file.
bool listed(int16_t key_word) {
    switch (key_word) {
        case key::f3:
        case key::f4:
        case key::f5:
        case key::f7:
        case key::f8:
        case key::f9:
        case key::alt_h:
        case key::alt_n:
        case key::alt_x: return true;
        default: return false;
    }
}

// The two-character flags lie at the same offsets of every drop file's image;
// only PCBOARD.SYS is written back.
namespace flag_at = pcboard::common;

}  // namespace

int16_t toggle_dropfile_flag(int16_t flag, uint16_t offset) {
    const char* text = flag != 0 ? " 0" : "-1";
    if (dropfile_image) {
        dropfile_image[offset] = static_cast<uint8_t>(text[0]);
        dropfile_image[offset + 1] = static_cast<uint8_t>(text[1]);
    }
    return flag != 0 ? 0 : 1;
}

void toggle_display() {
    display = toggle_dropfile_flag(display, flag_at::kDisplay);
    if (display == 0) {
        clear_screen();
        return;
    }
    place_cursor(1, 1);
    local_puts("<Screen Display On>");
    clear_status();
    refresh_status();
}

int16_t sysop_key(int16_t key_word) {
    switch (key_word) {
        case key::f5: leave_for_dos(); return 1;
        case key::f8:
            // Only marks the call: the waits return on DUMP_USER, and
            // close_door says why.
            sysop_exit_door = 1;
            DUMP_USER = 1;
            return 1;
        case key::f9: toggle_display(); return 1;
        case key::alt_h: next_status_page(); return 1;
        default: break;
    }
    // DOOR.SYS, CALLINFO.BBS and DOOR32.SYS carry no sysop-next flag, and
    // their board flags are never written back.
    if (GAP == 1 || WILDCAT == 1 || DOOR32 == 1) return 0;
    switch (key_word) {
        case key::alt_x: choose_sysop_next(1); return 1;
        case key::alt_n: choose_sysop_next(0); return 1;
        case key::f3:
            printer = toggle_dropfile_flag(printer, flag_at::kPrinter);
            refresh_status();
            return 1;
        case key::f7:
            callalarm = toggle_dropfile_flag(callalarm, flag_at::kCallAlarm);
            refresh_status();
            return 1;
        case key::f4:
            pagebell = toggle_dropfile_flag(pagebell, flag_at::kPageBell);
            refresh_status();
            return 1;
        default: return 0;
    }
}

bool take_sysop_key() {
    if (key_source != 1 || extended_key != 1) return false;
    // The key word as polled: what the dispatcher does (the shell, a redraw)
    // may poll the keyboard again.
    const int16_t key_word = scan_code;
    return sysop_key(key_word) != 0 || listed(key_word);
}
