// What the door kit asks of the platform (the last block of pc_host.h):
// the settings it needs, and text a host wrote in UTF-8 as the PC's code
// page, through the platform's one code page 437 table.
#include <string>

#include "platform/host/cp437.h"
#include "platform/machine.h"
#include "platform/pc_host.h"
#include "platform/settings.h"

namespace pc {

namespace {

constexpr uint32_t kByteOrderMark = 0xFEFF;

}  // namespace

const char* settings_log_path() {
    // The machine's configuration does not hold the log: it is read where
    // the settings keep it (an option there too), at each call, so that the
    // log follows the setting as the door finds it.
    static std::string path;
    path = settings::from_environment("LOG");
    return path.c_str();
}

const char* settings_line_name() { return machine().config().line.c_str(); }

bool next_utf8(const uint8_t* text, std::size_t n, std::size_t& at, uint32_t& code_point) {
    const uint8_t b = text[at];
    std::size_t len;
    uint32_t cp, least;
    if (b < 0x80) {
        code_point = b;
        ++at;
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
    if (len > n - at) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const uint8_t c = text[at + k];
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    code_point = cp;
    at += len;
    return true;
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
