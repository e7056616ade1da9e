// The field readers of the fixed-record formats (PCBOARD.SYS, USERS).
#include "kit/dropfile/fields.h"

#include <cstring>

void take_word(char* dst, const uint8_t* field, size_t width) {
    size_t i = 0;
    for (; i < width && field[i] != ' '; ++i) dst[i] = static_cast<char>(field[i]);
    dst[i] = '\0';
}

void take_two_words(char* dst, size_t capacity, const uint8_t* field, size_t width) {
    size_t in = 0, out = 0;
    while (in < width && field[in] != ' ' && out < capacity) dst[out++] = static_cast<char>(field[in++]);
    while (in < width && field[in] != ' ') ++in;  // the part of a first word that has no room
    if (out < capacity) {
        dst[out++] = ' ';
        ++in;  // past the blank that ended the first word
        // Without a blank in the field the second word ends at the field's end.
        while (in < width && field[in] != ' ' && out < capacity) dst[out++] = static_cast<char>(field[in++]);
    }
    dst[out] = '\0';
}

int32_t mbf_to_int(const uint8_t* mbf) {
    const int exponent = mbf[3];
    if (exponent == 0) return 0;
    const int64_t mantissa = mbf[0] | (mbf[1] << 8) | ((mbf[2] | 0x80) << 16);
    const bool negative = (mbf[2] & 0x80) != 0;
    const int shift = exponent - 152;  // 24 mantissa bits below the binary point, bias 128
    int64_t magnitude;
    if (shift <= -24)
        magnitude = 0;
    else if (shift < 0)
        magnitude = mantissa >> -shift;
    else if (shift < 8)
        magnitude = mantissa << shift;
    else
        magnitude = INT64_C(1) << 32;  // past any 32-bit value
    if (negative) magnitude = -magnitude;
    if (magnitude > INT32_MAX) return INT32_MAX;
    if (magnitude < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(magnitude);
}

void copy_field(char* dst, const uint8_t* src, size_t width, bool trim) {
    size_t n = width;
    if (trim) {
        while (n > 0 && src[n - 1] == ' ') --n;
        if (n == 0 && width > 0) n = 1;  // an all-blank field keeps one blank
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
