// Waits that answer the key the caller or the sysop pressed: any key with a
// character, or one of a given set. Keys without a character (the sysop's
// function keys, the caller's cursor and function keys) never answer them.
#include "kit/doorkit.h"
#include "kit/input/caller_sequence.h"

namespace {

constexpr uint16_t kEscapeLookMs = 55;  // about one timer tick

uint8_t capital(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The character of `keys` that `c` stands for (letters in either case), or
// 0 when it is none of them; every character when `keys` is empty.
int16_t chosen(const char* keys, uint8_t c) {
    if (!keys || !*keys) return c;
    for (const char* k = keys; *k; ++k) {
        const auto key = static_cast<uint8_t>(*k);
        if (capital(key) == capital(c)) return key;
    }
    return 0;
}

int16_t wait_for(const char* keys) {
    caller_sequence::Filter sequence;
    const bool esc_answers = chosen(keys, pc::ascii::esc) != 0;
    status_refresh = 0;
    for (;;) {
        int16_t key = inkey();
        if (key_source == 1 && extended_key == 1) {
            sysop_key(scan_code);
            key = 0;
        } else if (key_source == 2 && key == pc::ascii::cr && scan_code != 0) {
            key = 0;  // a NUL and a scan code: a caller's key without a character
        }
        int16_t answer = 0;
        if (key != 0 && key_source == 2) {
            const auto c = static_cast<uint8_t>(key & 0xFF);
            const bool escape_before = sequence.after_escape();
            const bool taken = sequence.takes(c);
            // Whatever follows an ESC other than a sequence's "[" or "O"
            // shows that the ESC was the Esc key.
            if (escape_before && !sequence.in_sequence() && esc_answers)
                answer = chosen(keys, pc::ascii::esc);
            else if (!taken)
                answer = chosen(keys, c);
        } else if (key != 0) {
            answer = chosen(keys, static_cast<uint8_t>(key & 0xFF));
        } else if (sequence.escape_alone() && esc_answers) {
            answer = chosen(keys, pc::ascii::esc);
        }
        // An ESC that may be the Esc key is decided by the next quarter
        // second of the line, looked at once a tick: the machine is told so
        // by a delay, and the time check, which lets a waiting machine sleep
        // to the clock's next minute, waits until then.
        if (esc_answers && sequence.after_escape())
            pc::delay(kEscapeLookMs);
        else
            check_time_left();
        if (status_refresh) refresh_status();
        if (DUMP_USER == 1) return DK_DROPPED;
        if (answer) return answer;
    }
}

}  // namespace

int16_t dk_wait_key() { return wait_for(nullptr); }

int16_t dk_wait_keys(const char* keys) { return wait_for(keys); }
