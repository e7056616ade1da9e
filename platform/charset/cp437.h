// Code page 437, the PC's character set, against Unicode: the platform's
// one table and converter, both ways. What a cell shows on a UTF-8
// terminal, CP437 text for a UTF-8 terminal, and which PC character a typed
// Unicode character is (UTF-8 itself: utf8.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The Unicode code point of the glyph of PC character `ch`. Code 00h shows
// as a blank; 01h-1Fh and 7Fh as the PC draws them (smileys, card suits,
// arrows, house).
uint32_t cp437_code_point(uint8_t ch);
// Its glyph in UTF-8.
std::string_view cp437_glyph(uint8_t ch);

// The PC character for a Unicode code point, or -1 when code page 437 has none.
// ASCII answers itself; the glyphs of 01h-1Fh and 7Fh answer those codes.
int cp437_from_unicode(uint32_t code_point);

// CP437 text for a UTF-8 terminal, onto the end of `out`: ASCII, and so
// every control and ANSI sequence, as it is; from 80h up each character as
// its glyph.
void append_cp437_text(std::string& out, const uint8_t* text, size_t n);
std::string utf8_of_cp437(std::string_view text);

}  // namespace pc
