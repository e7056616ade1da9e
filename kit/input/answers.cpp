// Prompts that answer what the caller said: yes or no, and a whole number
// within bounds. Both read a line as get_defyn does, so the sysop's keys,
// the time check and a dropped caller work as in every wait, and ask again,
// on a new line, until the answer is one they take.
#include <cstdint>
#include <cstdio>

#include "kit/doorkit.h"

namespace {

// Room for a sign, the ten digits of any 32-bit number and a few blanks.
constexpr uint16_t kNumberLine = 16;
// Past this the number is out of every 32-bit bound; digits after it only
// keep it there.
constexpr int64_t kTooLarge = int64_t{1} << 40;

// A whole decimal number, blanks around it allowed, a sign before it.
bool whole_number(const char* s, int64_t& value) {
    while (*s == ' ') ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (*s < '0' || *s > '9') return false;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < kTooLarge) v = v * 10 + (*s - '0');
    while (*s == ' ') ++s;
    if (*s) return false;
    value = negative ? -v : v;
    return true;
}

}  // namespace

int16_t dk_ask_yn(const char* question, int16_t default_yes) {
    if (DUMP_USER == 1) return DK_DROPPED;
    for (;;) {
        get_defyn(question, default_yes);
        if (DUMP_USER == 1) return DK_DROPPED;
        // The first word answers; any after it stay for get_nextpar.
        int16_t answer = default_yes ? 1 : 0;
        if (get_nextpar()) {
            if (par[0] != 'Y' && par[0] != 'N') {
                newline();
                continue;
            }
            answer = par[0] == 'Y' ? 1 : 0;
        }
        newline();
        return answer;
    }
}

int16_t dk_ask_number(const char* question, int32_t low, int32_t high, int32_t* number) {
    if (DUMP_USER == 1) return DK_DROPPED;
    if (low > high) {
        const int32_t t = low;
        low = high;
        high = t;
    }
    char hint[32];
    std::snprintf(hint, sizeof hint, low < 0 ? "(%ld to %ld) " : "(%ld-%ld) ", static_cast<long>(low),
                  static_cast<long>(high));
    for (;;) {
        prompt_def(question, hint);
        char typed[kNumberLine];
        input(typed, sizeof typed);
        if (DUMP_USER == 1) return DK_DROPPED;
        newline();
        int64_t value = 0;
        if (whole_number(typed, value) && value >= low && value <= high) {
            if (number) *number = static_cast<int32_t>(value);
            return 1;
        }
    }
}
