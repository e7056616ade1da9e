#include "platform/charset/cp437.h"

#include <array>

#include "platform/charset/utf8.h"
#include "platform/pc_host.h"

namespace pc {

namespace {

constexpr uint32_t kByteOrderMark = 0xFEFF;

// The glyphs of 00h-1Fh, which a PC draws where Unicode has control codes.
constexpr uint32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr uint32_t kHouse = 0x2302;  // 7Fh
// 80h-FFh.
constexpr uint32_t kHigh[128] = {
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

const std::array<std::string, 256>& glyphs() {
    static const std::array<std::string, 256> all = [] {
        std::array<std::string, 256> g;
        for (int ch = 0; ch < 256; ++ch) append_utf8(g[static_cast<size_t>(ch)], cp437_code_point(static_cast<uint8_t>(ch)));
        return g;
    }();
    return all;
}

}  // namespace

uint32_t cp437_code_point(uint8_t ch) {
    if (ch < 0x20) return kControlGlyphs[ch];
    if (ch == 0x7F) return kHouse;
    if (ch < 0x80) return ch;
    return kHigh[ch - 0x80];
}

std::string_view cp437_glyph(uint8_t ch) { return glyphs()[ch]; }

int cp437_from_unicode(uint32_t code_point) {
    // The glyphs of the control codes count too: a typed smiley is 01h.
    if (code_point < 0x80) return static_cast<int>(code_point);
    for (int ch = 1; ch < 256; ++ch)
        if (cp437_code_point(static_cast<uint8_t>(ch)) == code_point) return ch;
    return -1;
}

void append_cp437_text(std::string& out, const uint8_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < 0x80)
            out += static_cast<char>(text[i]);
        else
            out += cp437_glyph(text[i]);
    }
}

std::string utf8_of_cp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_cp437_text(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return out;
}

std::size_t cp437_from_utf8(uint8_t* text, std::size_t n) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < n;) {
        uint32_t cp;
        if (!next_utf8(text, n, at, cp)) {
            text[out++] = '?';
            ++at;
            continue;
        }
        if (cp == kByteOrderMark) continue;
        // The table also answers the control codes' glyphs (a smiley is
        // 01h); text takes no control codes from them.
        const int ch = cp437_from_unicode(cp);
        text[out++] = (cp < 0x80 || ch >= 0x80) ? static_cast<uint8_t>(ch) : static_cast<uint8_t>('?');
    }
    return out;
}

}  // namespace pc
