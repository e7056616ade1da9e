// BIOS video, interrupt 10h, on page 0 of the 80x25 colour text screen. Only
// one page exists; BH is accepted and ignored.
#include <algorithm>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

// 06h. A rectangle reaching past the screen is cut at its edge; one whose top
// or left lies beyond its bottom or right is empty and changes nothing.
// The rarer services stay out of line, so that the ones the console driver
// makes for every character (02h, 03h, 09h) cost a few instructions.
[[gnu::noinline]] void scroll_rect(Screen& s, int top, int left, int bottom, int right, int lines, uint8_t blank_attr) {
    bottom = std::min(bottom, Screen::rows - 1);
    right = std::min(right, Screen::cols - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;  // 0 clears the rectangle
    const auto width = static_cast<size_t>(right - left + 1);
    const int moved = height - lines;
    if (moved > 0 && width == Screen::cols) {
        // Whole rows lie one after another: they move up in one piece.
        std::memmove(&s.cells[static_cast<size_t>(top)][0], &s.cells[static_cast<size_t>(top + lines)][0],
                     static_cast<size_t>(moved) * sizeof s.cells[0]);
    } else {
        // Row by row, top down, so that every row is read before it is written.
        for (int row = top; row < top + moved; ++row) {
            const auto& source = s.cells[static_cast<size_t>(row + lines)];
            std::copy(source.begin() + left, source.begin() + right + 1, s.cells[static_cast<size_t>(row)].begin() + left);
        }
    }
    // The rows left free are blank, copied from a blank row, made afresh
    // only for another colour.
    static std::array<Cell, Screen::cols> blank{};
    if (blank[0] != Cell{' ', blank_attr}) blank.fill(Cell{' ', blank_attr});
    for (int row = top + moved; row <= bottom; ++row)
        std::memcpy(&s.cells[static_cast<size_t>(row)][static_cast<size_t>(left)], blank.data(), width * sizeof(Cell));
    ++s.generation;
}

// The teletype moves the cursor and scrolls through interrupt 10h itself, as
// the PC BIOS does, so that whatever hooks the vector sees every move: a
// wrap or a line feed on the bottom row of a window scrolls only the window.
void line_feed(const Screen& s) {
    const auto row = static_cast<uint8_t>(s.cursor_row);
    const auto col = static_cast<uint8_t>(s.cursor_col);
    if (row < Screen::rows - 1) return set_cursor(static_cast<uint8_t>(row + 1), col);
    // On the bottom row the whole screen scrolls, the new row taking the
    // attribute under the cursor.
    const Rect screen{0, 0, Screen::rows - 1, Screen::cols - 1};
    scroll_up(screen, 1, s.at(row, col).attr);
}

[[gnu::noinline]] void teletype(Screen& s, uint8_t ch) {
    const auto row = static_cast<uint8_t>(s.cursor_row);
    const auto col = static_cast<uint8_t>(s.cursor_col);
    switch (ch) {
        case ascii::bel:
            ++s.bells;
            ++s.generation;
            return;
        case ascii::bs:
            if (col > 0) set_cursor(row, static_cast<uint8_t>(col - 1));
            return;
        case ascii::cr:
            set_cursor(row, 0);
            return;
        case ascii::lf:
            line_feed(s);
            return;
        default: {
            // Drawn as a glyph in the attribute already in the cell; past the
            // last column the line wraps at once.
            s.put(row, col, Cell{ch, s.at(row, col).attr});
            if (col + 1 < Screen::cols) {
                s.cursor_col = col + 1;
                ++s.generation;
                return;
            }
            set_cursor(row, 0);
            line_feed(s);
            return;
        }
    }
}

static_assert(sizeof(Cell) == 2, "a cell is its character and its attribute, as in video memory");

bool is_teletype_control(uint8_t ch) {
    return ch == ascii::bel || ch == ascii::bs || ch == ascii::cr || ch == ascii::lf;
}

// 13h. Along the row from DH,DL; a character in the last column wraps the
// text to the next row and BEL, BS, CR and LF act as the teletype's, through
// interrupt 10h like the teletype's own moves, so that whatever hooks the
// vector sees them.
[[gnu::noinline]] void write_string(Screen& s, Regs& r) {
    const auto* text = static_cast<const uint8_t*>(r.ptr);
    const bool attributes = (r.ax.l() & write_string_mode::attributes) != 0;
    const int saved_row = s.cursor_row, saved_col = s.cursor_col;
    s.cursor_row = std::min<int>(r.dx.h(), Screen::rows - 1);
    s.cursor_col = std::min<int>(r.dx.l(), Screen::cols - 1);
    const size_t step = attributes ? 2 : 1;
    const size_t count = text ? r.cx.x : 0;
    for (size_t i = 0; i < count;) {
        // Along the row up to its last column, where nothing calls out.
        Cell* row = s.cells[static_cast<size_t>(s.cursor_row)].data();
        int col = s.cursor_col;
        const size_t along = std::min(count - i, static_cast<size_t>(Screen::cols - 1 - col));
        const size_t end = i + along;
        if (attributes) {
            // The text is cells already: they go in as they are.
            const size_t from = i;
            while (i < end && !is_teletype_control(text[2 * i])) ++i;
            std::memcpy(row + col, text + 2 * from, (i - from) * sizeof(Cell));
            col += static_cast<int>(i - from);
        } else {
            for (; i < end && !is_teletype_control(text[i]); ++i) row[col++] = Cell{text[i], r.bx.l()};
        }
        s.cursor_col = col;
        if (i == count) break;
        const uint8_t ch = text[i * step];
        const uint8_t attr = attributes ? text[i * step + 1] : r.bx.l();
        ++i;
        if (is_teletype_control(ch)) {
            teletype(s, ch);
            continue;
        }
        s.put(s.cursor_row, s.cursor_col, Cell{ch, attr});
        if (s.cursor_col + 1 < Screen::cols) {
            ++s.cursor_col;
            continue;
        }
        set_cursor(static_cast<uint8_t>(s.cursor_row), 0);
        line_feed(s);
    }
    if (!(r.ax.l() & write_string_mode::move_cursor)) {
        s.cursor_row = saved_row;
        s.cursor_col = saved_col;
    }
    ++s.generation;
}

void bios_int10(Regs& r) {
    Screen& s = machine().screen();
    switch (r.ax.h()) {
        case video_fn::set_cursor:  // 02h: DH row, DL column, held on the screen
            s.cursor_row = std::min<int>(r.dx.h(), Screen::rows - 1);
            s.cursor_col = std::min<int>(r.dx.l(), Screen::cols - 1);
            ++s.generation;
            return;
        case video_fn::read_cursor:  // 03h: DH row, DL column, CX shape
            r.dx.set_h(static_cast<uint8_t>(s.cursor_row));
            r.dx.set_l(static_cast<uint8_t>(s.cursor_col));
            r.cx.x = 0x0607;  // underline cursor
            return;
        case video_fn::scroll_up:  // 06h: AL lines, BH blank attribute, CH,CL to DH,DL
            scroll_rect(s, r.cx.h(), r.cx.l(), r.dx.h(), r.dx.l(), r.ax.l(), r.bx.h());
            return;
        case video_fn::read_char_attr: {  // 08h: AH attribute, AL character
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
            teletype(s, r.ax.l());
            return;
        case video_fn::write_string:  // 13h: AL mode, BL attribute, CX count, DH,DL position, ES:BP text
            write_string(s, r);
            return;
        default:
            return;
    }
}

}  // namespace

void install_video(Machine& m) { m.set_vector(vector_no::video, bios_int10); }

static_assert(kTextPageBytes == Screen::rows * Screen::cols * 2);

// The text page at B800:0000, as a program copies it directly.
void copy_from_video(uint8_t* to) {
    const Screen& s = machine().screen();
    for (const auto& row : s.cells)
        for (const Cell& c : row) {
            *to++ = c.ch;
            *to++ = c.attr;
        }
}

void copy_to_video(const uint8_t* from) {
    Screen& s = machine().screen();
    for (auto& row : s.cells)
        for (Cell& c : row) {
            c.ch = *from++;
            c.attr = *from++;
        }
    ++s.generation;
}

}  // namespace pc
