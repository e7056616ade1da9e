// Code page 437, the PC's character set, against Unicode: what a cell shows
// on a UTF-8 terminal, and which PC character a typed Unicode character is.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

// UTF-8 text of the glyph of PC character `ch`. Code 00h shows as a blank;
// 01h-1Fh and 7Fh as the PC draws them (smileys, card suits, arrows, house).
std::string_view cp437_glyph(uint8_t ch);

// The PC character for a Unicode code point, or -1 when code page 437 has none.
// ASCII answers itself; the glyphs of 01h-1Fh and 7Fh answer those codes.
int cp437_from_unicode(uint32_t code_point);

}  // namespace pc
