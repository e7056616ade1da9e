// BIOS video, interrupt 10h, page 0 of the 80x25 colour text screen.
#include "platform/bios/bios.h"
#include "platform/machine.h"

namespace pc {

namespace {

void scroll_up(Screen& s, int top, int left, int bottom, int right, int lines, uint8_t blank_attr) {
    bottom = std::min(bottom, Screen::rows - 1);
    right = std::min(right, Screen::cols - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;  // 0 clears the rectangle
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            const int from = row + lines;
            s.put(row, col, from <= bottom ? s.at(from, col) : Cell{' ', blank_attr});
        }
    }
}

void teletype(Machine& m, uint8_t ch) {
    Screen& s = m.screen();
    switch (ch) {
        case 0x07:
            ++s.bells;
            ++s.generation;
            return;
        case 0x08:
            if (s.cursor_col > 0) --s.cursor_col;
            ++s.generation;
            return;
        case 0x0D:
            s.cursor_col = 0;
            ++s.generation;
            return;
        case 0x0A:
            break;
        default: {
            // Drawn as a glyph in the attribute already in the cell.
            const Cell old = s.at(s.cursor_row, s.cursor_col);
            s.put(s.cursor_row, s.cursor_col, Cell{ch, old.attr});
            if (++s.cursor_col < Screen::cols) return;
            s.cursor_col = 0;
            break;
        }
    }
    // Line feed; on the bottom row the whole screen scrolls, the new row
    // taking the attribute under the cursor.
    if (s.cursor_row < Screen::rows - 1) {
        ++s.cursor_row;
        ++s.generation;
        return;
    }
    scroll_up(s, 0, 0, Screen::rows - 1, Screen::cols - 1, 1, s.at(s.cursor_row, s.cursor_col).attr);
}

void bios_int10(Regs& r) {
    Machine& m = machine();
    Screen& s = m.screen();
    switch (r.ax.h()) {
        case video_fn::set_cursor:  // 02h: DH row, DL column
            s.cursor_row = std::min<int>(r.dx.h(), Screen::rows - 1);
            s.cursor_col = std::min<int>(r.dx.l(), Screen::cols - 1);
            ++s.generation;
            return;
        case video_fn::read_cursor:  // 03h
            r.dx.set_h(static_cast<uint8_t>(s.cursor_row));
            r.dx.set_l(static_cast<uint8_t>(s.cursor_col));
            r.cx.x = 0x0607;  // underline cursor shape
            return;
        case video_fn::scroll_up:  // 06h: AL lines, BH blank attribute, CH,CL to DH,DL
            scroll_up(s, r.cx.h(), r.cx.l(), r.dx.h(), r.dx.l(), r.ax.l(), r.bx.h());
            return;
        case video_fn::read_char_attr: {  // 08h
            const Cell c = s.at(s.cursor_row, s.cursor_col);
            r.ax.set_h(c.attr);
            r.ax.set_l(c.ch);
            return;
        }
        case video_fn::write_char_attr: {  // 09h: AL char, BL attribute, CX count; cursor stays
            int row = s.cursor_row, col = s.cursor_col;
            for (uint16_t i = 0; i < r.cx.x && row < Screen::rows; ++i) {
                s.put(row, col, Cell{r.ax.l(), r.bx.l()});
                if (++col == Screen::cols) col = 0, ++row;
            }
            return;
        }
        case video_fn::teletype:  // 0Eh: AL char
            teletype(m, r.ax.l());
            return;
        default:
            return;
    }
}

}  // namespace

void install_video(Machine& m) { m.set_vector(0x10, bios_int10); }

}  // namespace pc
