// What the door kit asks of the platform (the last block of pc_host.h):
// the settings it needs, and text a host wrote in UTF-8 as the PC's code
// page, through the platform's one code page 437 table.
#include <string>

#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"
#include "platform/machine.h"
#include "platform/pc_host.h"
#include "platform/settings/settings.h"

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
    std::size_t used = 0;
    if (decode_utf8(text + at, n - at, code_point, used) != Utf8::whole) return false;
    at += used;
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
