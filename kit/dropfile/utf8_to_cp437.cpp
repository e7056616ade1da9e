// Text a host wrote in UTF-8, taken back to CP437.
#include "kit/dropfile/fields.h"

namespace {

// Unicode code points of CP437 80h..FFh, for text a host wrote in UTF-8.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
constexpr uint32_t kByteOrderMark = 0xFEFF;

// One UTF-8 sequence at s[i]; false when it is not well formed.
bool decode_utf8(const uint8_t* s, size_t n, size_t& i, uint32_t& cp) {
    const uint8_t b = s[i];
    size_t len;
    uint32_t least;
    if (b < 0x80) {
        cp = b;
        ++i;
        return true;
    }
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07u, least = 0x10000;
    } else {
        return false;
    }
    if (len > n - i) return false;
    for (size_t k = 1; k < len; ++k) {
        const uint8_t c = s[i + k];
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

uint8_t cp437_of(uint32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    for (uint8_t k = 0; k < 128; ++k)
        if (kCp437High[k] == cp) return static_cast<uint8_t>(0x80 + k);
    return '?';
}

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
        if (!decode_utf8(s, n, i, cp)) return n;
        if (utf8_marker(cp)) marked = true;
    }
    if (!marked) return n;
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        decode_utf8(s, n, i, cp);
        if (cp != kByteOrderMark) s[out++] = cp437_of(cp);
    }
    return out;
}
