/*
 * Converts line text to numbers and bytes without signalling errors: unreadable digits yield 0,
 * and number narrows what long_number has parsed and clamped.
 */
#include "kit/dropfile/line_forms.h"

namespace line_form {

namespace {
constexpr size_t kFirstNameWidth = 14;
}  // namespace

int32_t long_number(const Line& l, size_t width) {
    const size_t n = l.n < width ? l.n : width;
    size_t i = 0;
    while (i < n && l.p[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (l.p[i] == '-' || l.p[i] == '+')) negative = l.p[i++] == '-';
    int64_t v = 0;
    // Digits stop accumulating once v passes INT32_MAX, so v stays below 2.2e10 and cannot
    // overflow 64 bits, however wide the field.
    for (; i < n && l.p[i] >= '0' && l.p[i] <= '9'; ++i)
        if (v <= INT32_MAX) v = v * 10 + (l.p[i] - '0');
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

int16_t number(const Line& l, size_t width) {
    int32_t v = long_number(l, width);
    // Five digits can pass what a 16-bit field holds; the nearest value is kept.
    if (v > INT16_MAX) v = INT16_MAX;
    if (v < INT16_MIN) v = INT16_MIN;
    return static_cast<int16_t>(v);
}

uint8_t first_char(const Line& l) { return l.n ? static_cast<uint8_t>(l.p[0]) : 0; }

// Wraps rather than saturates: 300 becomes 44, and -1 becomes 255.
uint8_t low_byte(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }

// The caller must fill fullname first; a leading blank there leaves firstname empty.
void first_word() {
    size_t i = 0;
    for (; i < kFirstNameWidth && fullname[i] && fullname[i] != ' '; ++i) firstname[i] = fullname[i];
    firstname[i] = '\0';
}

}  // namespace line_form
