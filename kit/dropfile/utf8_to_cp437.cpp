// Text a host wrote in UTF-8, taken back to CP437.
#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"

namespace {

constexpr uint32_t kByteOrderMark = 0xFEFF;

// Characters whose UTF-8 forms CP437 text practically never holds: read as
// CP437 they are odd runs such as "├⌐" (U+00E9) or "ΓòÉ" (U+2550). Other
// well-formed runs, such as the E1 81 82 of a password, are ordinary CP437.
bool utf8_marker(uint32_t cp) {
    if (cp == kByteOrderMark) return true;
    // Accented letters, without the multiplication and division signs.
    if (cp >= 0x00C0 && cp <= 0x00FF) return cp != 0x00D7 && cp != 0x00F7;
    return cp >= 0x2500 && cp <= 0x259F;  // box drawing and blocks
}

}  // namespace

size_t utf8_to_cp437(uint8_t* s, size_t n) {
    bool marked = false;
    uint32_t cp;
    for (size_t i = 0; i < n;) {
        if (!pc::next_utf8(s, n, i, cp)) return n;
        if (utf8_marker(cp)) marked = true;
    }
    return marked ? pc::cp437_from_utf8(s, n) : n;
}
