// Small helpers for scenarios about the local screen: the window hooks put
// on the vectors as open_comm puts them, labelled rows, and raw BIOS and DOS
// calls.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>

#include "kit/doorkit.h"
#include "platform/machine.h"

namespace screen_fixture {

// CP437 to Unicode through the C library, independent of the console code.
inline uint32_t cp437_unicode(uint8_t ch) {
    if (ch < 0x80) return ch;
    static iconv_t cd = iconv_open("UTF-32LE", "CP437");
    char in = static_cast<char>(ch);
    uint32_t out = 0;
    char* ip = &in;
    char* op = reinterpret_cast<char*>(&out);
    size_t in_left = 1, out_left = sizeof out;
    iconv(cd, &ip, &in_left, &op, &out_left);
    return out;
}

// A code point as UTF-8, through the C library too.
inline std::string utf8(uint32_t cp) {
    static iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
    char out[8];
    char* ip = reinterpret_cast<char*>(&cp);
    char* op = out;
    size_t in_left = sizeof cp, out_left = sizeof out;
    iconv(cd, &ip, &in_left, &op, &out_left);
    return std::string(out, sizeof out - out_left);
}

inline void install_hooks() {
    old_int10 = pc::getvect(0x10);
    old_int21 = pc::getvect(0x21);
    pc::setvect(0x10, int10_hook);
    pc::setvect(0x21, dos_output_hook);
}

// Every row shows "ROW nn" (nn = BIOS row), so scrolling shows in the labels.
inline void label_rows() {
    auto& s = pc::machine().screen();
    for (int row = 0; row < pc::Screen::rows; ++row) {
        const std::string text = "ROW " + std::to_string(100 + row).substr(1);
        for (size_t i = 0; i < text.size(); ++i)
            s.put(row, static_cast<int>(i), pc::Cell{static_cast<uint8_t>(text[i]), 0x1F});
    }
}

inline std::string label(int row) { return "ROW " + std::to_string(100 + row).substr(1); }

inline pc::Regs bios(uint8_t fn, uint8_t al = 0) {
    pc::Regs r;
    r.ax.set_h(fn);
    r.ax.set_l(al);
    pc::intr(0x10, r);
    return r;
}

inline void set_cursor(int row, int col) {
    pc::Regs r;
    r.ax.set_h(0x02);
    r.dx.set_h(static_cast<uint8_t>(row));
    r.dx.set_l(static_cast<uint8_t>(col));
    pc::intr(0x10, r);
}

inline void dos_putc(uint8_t ch) {
    pc::Regs r;
    r.ax.set_h(0x02);
    r.dx.set_l(ch);
    pc::intr(0x21, r);
}

// 21h/40h; answers AX.
inline uint16_t dos_write(uint16_t handle, const std::string& bytes) {
    pc::Regs r;
    r.ax.set_h(0x40);
    r.bx.x = handle;
    r.cx.x = static_cast<uint16_t>(bytes.size());
    r.ptr = const_cast<char*>(bytes.data());
    pc::intr(0x21, r);
    return r.ax.x;
}

}  // namespace screen_fixture
