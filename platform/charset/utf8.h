// UTF-8, as RFC 3629 has it: one code point decoded from the front of some
// bytes, and one encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

enum class Utf8 : uint8_t {
    whole,       // a character: `code_point`, `used` bytes
    unfinished,  // the bytes so far begin one: its next bytes are to come
    invalid,     // the first byte begins no character that the bytes after it go on with
};

// The character at the front of the `n` bytes at `s` (n > 0). Overlong
// forms, surrogates and code points beyond U+10FFFF are invalid once their
// last byte has come, as the C library's converter takes them; a lead byte
// that begins no character (80h-C1h, F5h-FFh) at once.
Utf8 decode_utf8(const uint8_t* s, size_t n, uint32_t& code_point, size_t& used);

// `code_point` (below U+110000) onto the end of `out`.
void append_utf8(std::string& out, uint32_t code_point);

}  // namespace pc
