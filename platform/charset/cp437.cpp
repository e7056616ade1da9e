#include "platform/charset/cp437.h"

#include <iconv.h>

#include <array>
#include <string>

namespace pc {

namespace {

// iconv maps these to the control codes themselves; the PC draws glyphs.
constexpr uint32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr uint32_t kHouse = 0x2302;  // 7Fh

std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

uint32_t decode_utf8(const std::string& s) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i])); };
    if (s.size() == 1) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 0xFFFD;
}

struct Table {
    std::array<std::string, 256> glyph;
    std::array<uint32_t, 256> code_point{};

    Table() {
        // Without the converter (a C library lacking its modules), the
        // upper half shows as '?' and cannot be typed.
        const iconv_t cd = iconv_open("UTF-8", "CP437");
        for (int ch = 0; ch < 256; ++ch) {
            uint32_t cp = '?';
            if (ch < 0x20) {
                cp = kControlGlyphs[ch];
            } else if (ch == 0x7F) {
                cp = kHouse;
            } else if (ch < 0x80) {
                cp = static_cast<uint32_t>(ch);
            } else if (cd != reinterpret_cast<iconv_t>(-1)) {
                char in = static_cast<char>(ch);
                char out[8];
                char* ip = &in;
                char* op = out;
                size_t in_left = 1, out_left = sizeof out;
                if (iconv(cd, &ip, &in_left, &op, &out_left) != static_cast<size_t>(-1))
                    cp = decode_utf8(std::string(out, static_cast<size_t>(op - out)));
            }
            code_point[static_cast<size_t>(ch)] = cp;
            glyph[static_cast<size_t>(ch)] = utf8(cp);
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

std::string_view cp437_glyph(uint8_t ch) { return table().glyph[ch]; }

int cp437_from_unicode(uint32_t code_point) {
    // The glyphs of the control codes count too: a typed smiley is 01h.
    if (code_point < 0x80) return static_cast<int>(code_point);
    const Table& t = table();
    for (int ch = 1; ch < 256; ++ch)
        if (t.code_point[static_cast<size_t>(ch)] == code_point) return ch;
    return -1;
}

}  // namespace pc
