// What the drop-file readers share: the field readers of the fixed-record
// formats. Every copy into a caller-record text field checks the field's
// capacity at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

// The line-format text copy (the bytes read plus a Ctrl-Z), kept for the run.
extern uint8_t* dropfile_text;
// Bytes of dropfile_image that may be written: its allocated size.
extern uint16_t dropfile_capacity;

namespace dropfile {

// A little-endian 16-bit word of a record.
inline int16_t word_at(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace dropfile

// Text W: the field's characters up to its first blank, at most `width`.
void take_word(char* dst, const uint8_t* field, size_t width);
// Name W: first word, one blank, second word; never more than `capacity`
// characters (the destination holds capacity + 1).
void take_two_words(char* dst, size_t capacity, const uint8_t* field, size_t width);
// A 4-byte Microsoft Binary Format single as an integer, toward zero,
// saturated to 32 bits.
int32_t mbf_to_int(const uint8_t* mbf);
// `width` characters, with `trim` less their trailing blanks (an all-blank
// field keeps one), then a terminator.
void copy_field(char* dst, const uint8_t* src, size_t width, bool trim);

namespace dropfile {

template <size_t W, size_t N>
void take_word(char (&dst)[N], const uint8_t* field) {
    static_assert(W < N, "field wider than its destination");
    ::take_word(dst, field, W);
}

template <size_t W, size_t N>
void take_two_words(char (&dst)[N], const uint8_t* field) {
    ::take_two_words(dst, N - 1, field, W);
}

template <size_t W, size_t N>
void copy_field(char (&dst)[N], const uint8_t* src, bool trim) {
    static_assert(W < N, "field wider than its destination");
    ::copy_field(dst, src, W, trim);
}

template <size_t W, size_t N>
void copy_raw(uint8_t (&dst)[N], const uint8_t* src) {
    static_assert(W <= N, "field wider than its destination");
    for (size_t i = 0; i < W; ++i) dst[i] = src[i];
}

}  // namespace dropfile

// A line that is well-formed UTF-8 and holds a byte-order mark, an accented
// letter (U+00C0 to U+00FF) or a box-drawing or block character (U+2500 to
// U+259F) becomes CP437 in place, the code page of the local screen and of
// the callers' terminals; the line's new length is returned. Any other line,
// CP437 as hosts are meant to write it, stays as it is.
size_t utf8_to_cp437(uint8_t* s, size_t n);
