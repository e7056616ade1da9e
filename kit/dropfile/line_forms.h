// The forms of a line that the line-format readers (DOOR.SYS, CALLINFO.BBS,
// DOOR32.SYS) share: each takes one line of the text into a caller-record
// field. A line is its characters without the line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/doorkit.h"

namespace line_form {

struct Line {
    const char* p;
    size_t n;
};

// Text W: at most W characters of the line, then a terminator.
template <size_t W, size_t N>
void text(const Line& l, char (&dst)[N]) {
    static_assert(W < N, "line width past the field's capacity");
    const size_t k = l.n < W ? l.n : W;
    std::memcpy(dst, l.p, k);
    dst[k] = '\0';
}

// Number W: at most `width` characters read as a decimal integer (leading
// blanks, an optional sign, then digits; 0 when there are none), kept within
// 32 bits.
int32_t long_number(const Line& l, size_t width);
// The same, kept within 16 bits: the nearest value a 16-bit field holds.
int16_t number(const Line& l, size_t width);
uint8_t first_char(const Line& l);
uint8_t low_byte(int16_t v);
// firstname: the characters of fullname up to its first blank, at most 14.
void first_word();

// DOOR32.SYS line `n` into the caller record (door32_sys.cpp). False when
// line 1 names no kind of connection the kit knows.
bool door32_sys_line(int n, const Line& l);

}  // namespace line_form
