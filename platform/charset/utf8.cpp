#include "platform/charset/utf8.h"

#include "platform/pc_host.h"

namespace pc {

namespace {

bool continues(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

Utf8 decode_utf8(const uint8_t* s, size_t n, uint32_t& code_point, size_t& used) {
    const uint8_t lead = s[0];
    if (lead < 0x80) {
        code_point = lead;
        used = 1;
        return Utf8::whole;
    }
    size_t length;
    uint32_t cp, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07u, least = 0x10000;
    } else {
        return Utf8::invalid;
    }
    for (size_t k = 1; k < length; ++k) {
        if (k == n) return Utf8::unfinished;
        if (!continues(s[k])) return Utf8::invalid;
        cp = (cp << 6) | (s[k] & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Utf8::invalid;
    code_point = cp;
    used = length;
    return Utf8::whole;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool next_utf8(const uint8_t* text, std::size_t n, std::size_t& at, uint32_t& code_point) {
    std::size_t used = 0;
    if (decode_utf8(text + at, n - at, code_point, used) != Utf8::whole) return false;
    at += used;
    return true;
}

}  // namespace pc
