// The console device (CON) behind DOS character output: an ANSI console
// driver in the manner of ANSI.SYS. It draws only through interrupt 10h, so
// whatever hooks that vector (the door kit's protected window) governs it as
// it would govern ANSI.SYS on a PC; where the cursor is it reads from the
// BIOS data area, as such drivers do.
//
// A run of characters written at once is drawn as one: its first character
// as any other (10h/09h, which a hook sees with its attribute), the rest of
// it up to the last column with one write-string call (10h/13h), which moves
// the cursor along the row only. Runs in other colours that follow on the
// same row, with only colour changes between them, are drawn together, in
// one write-string call of characters and attributes before the last run,
// whose first character goes by 09h as before: a hook sees the colour the
// row ends in, as after the runs one by one. A lone character between
// colour changes is drawn as any other. Every move that could leave a
// window (a line end, a wrap at the last column, a scroll) is made as for a
// single character.
//
// As ANSI.SYS does, and unlike a VT100: text wraps as soon as column 80 is
// written, ESC[2J also homes the cursor, and erasing fills with the current
// colour.
#include <algorithm>
#include <iterator>

#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

constexpr int kLastRow = 24;
constexpr int kLastCol = 79;
constexpr int kTabWidth = 8;
constexpr int kMaxParams = 16;      // further parameters are dropped
constexpr int kMaxParamValue = 9999;  // larger numbers saturate

enum class Mode { text, escape, csi };

struct Driver {
    Mode mode = Mode::text;
    int params[kMaxParams] = {};
    int count = 0;                // parameters started so far, at most kMaxParams + 1
    bool private_marker = false;  // ESC[? or ESC[=: modes this driver does not keep
    bool intermediate = false;    // a byte 20h-2Fh: a form this driver does not know
    uint8_t fg = 7, bg = 0;
    bool bold = false, blink = false, reverse = false;
    int saved_row = 0, saved_col = 0;

    uint8_t attr() const {
        const uint8_t f = reverse ? bg : fg;
        const uint8_t b = reverse ? fg : bg;
        return static_cast<uint8_t>((blink ? attr_bits::blink : 0) | (b << attr_bits::background_shift) |
                                    (bold ? attr_bits::bright : 0) | f);
    }
};

Driver drv;

// --- Drawing, through interrupt 10h -------------------------------------------

// The cursor of page 0 as the BIOS keeps it in its data area (0040:0050),
// read there without a call, so that no hook on 10h sees it (none needs to).
void read_cursor(int& row, int& col) {
    const Screen& s = machine().screen();
    row = s.cursor_row;
    col = s.cursor_col;
}

void set_cursor(int row, int col) { pc::set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(col)); }

// Fills a rectangle with blanks in the current colour (06h, line count 0).
void erase(int top, int left, int bottom, int right) {
    if (top > bottom || left > right) return;
    const Rect rect{static_cast<uint8_t>(top), static_cast<uint8_t>(left), static_cast<uint8_t>(bottom),
                    static_cast<uint8_t>(right)};
    scroll_up(rect, 0, drv.attr());
}

// A character cell in the current colour; the cursor moves on, and writing
// the last column wraps to the next line at once.
void draw(uint8_t ch) {
    write_char_attr(ch, drv.attr());
    int row, col;
    read_cursor(row, col);
    if (col >= kLastCol) {
        teletype(ascii::cr);
        teletype(ascii::lf);
    } else {
        set_cursor(row, col + 1);
    }
}

// A character that text() draws as a glyph: all but these controls.
constexpr uint32_t kNotDrawn = 1u << ascii::esc | 1u << ascii::bel | 1u << ascii::bs | 1u << ascii::cr |
                               1u << ascii::lf | 1u << ascii::tab;
bool drawn(uint8_t ch) { return ch >= 32 || !((kNotDrawn >> ch) & 1); }

// `n` characters that draw() would draw one after another.
[[gnu::noinline]] void draw_run(const uint8_t* p, size_t n) {
    int row, col;
    read_cursor(row, col);
    // The characters that land before the last column: along the row.
    const size_t along = col < kLastCol ? std::min<size_t>(n, static_cast<size_t>(kLastCol - col)) : 0;
    if (along >= 2) {
        write_char_attr(p[0], drv.attr());
        write_string(static_cast<uint8_t>(row), static_cast<uint8_t>(col + 1), p + 1, static_cast<uint16_t>(along - 1),
                     drv.attr());
        p += along;
        n -= along;
    }
    for (; n > 0; --n) draw(*p++);
}

[[gnu::noinline]] void tab_out() {
    int row, col;
    read_cursor(row, col);
    do {
        draw(' ');
        ++col;
    } while (col % kTabWidth != 0 && col <= kLastCol);
}

// --- Escape sequences ----------------------------------------------------------

int param(int i, int fallback) {
    if (i >= drv.count || drv.params[i] == 0) return fallback;
    return drv.params[i];
}

// The `count` parameters at `params` (at most kMaxParams).
void select_graphic_rendition(const int* params, int count) {
    if (count == 0) count = 1;  // ESC[m is ESC[0m
    for (int i = 0; i < count; ++i) {
        const int p = params[i];
        if (p == 0) {
            drv.fg = 7, drv.bg = 0;
            drv.bold = drv.blink = drv.reverse = false;
        } else if (p == 1) {
            drv.bold = true;
        } else if (p == 5) {
            drv.blink = true;
        } else if (p == 7) {
            drv.reverse = true;
        } else if (p >= 30 && p <= 37) {
            drv.fg = pc_ansi_colour[p - 30];
        } else if (p >= 40 && p <= 47) {
            drv.bg = pc_ansi_colour[p - 40];
        }
    }
}

void erase_in_display(int how) {
    int row, col;
    read_cursor(row, col);
    switch (how) {
        case 0:  // cursor to end of screen
            erase(row, col, row, kLastCol);
            erase(row + 1, 0, kLastRow, kLastCol);
            return;
        case 1:  // start of screen to cursor
            erase(0, 0, row - 1, kLastCol);
            erase(row, 0, row, col);
            return;
        case 2:
            erase(0, 0, kLastRow, kLastCol);
            set_cursor(0, 0);
            return;
        default:
            return;
    }
}

void erase_in_line(int how) {
    int row, col;
    read_cursor(row, col);
    switch (how) {
        case 0: erase(row, col, row, kLastCol); return;
        case 1: erase(row, 0, row, col); return;
        case 2: erase(row, 0, row, kLastCol); return;
        default: return;
    }
}

void move_cursor(int down, int right) {
    int row, col;
    read_cursor(row, col);
    set_cursor(std::clamp(row + down, 0, kLastRow), std::clamp(col + right, 0, kLastCol));
}

// Out of line, as is tab_out: once a sequence (or a tab), while
// console_device_write runs for every byte and should stay short.
[[gnu::noinline]] void dispatch(uint8_t final_byte) {
    if (drv.intermediate || drv.private_marker) return;  // modes and unknown forms are taken and ignored
    switch (final_byte) {
        case 'H':
        case 'f':
            set_cursor(std::min(param(0, 1), kLastRow + 1) - 1, std::min(param(1, 1), kLastCol + 1) - 1);
            return;
        case 'A': move_cursor(-param(0, 1), 0); return;
        case 'B': move_cursor(param(0, 1), 0); return;
        case 'C': move_cursor(0, param(0, 1)); return;
        case 'D': move_cursor(0, -param(0, 1)); return;
        case 'J': erase_in_display(drv.count ? drv.params[0] : 0); return;
        case 'K': erase_in_line(drv.count ? drv.params[0] : 0); return;
        case 'm': select_graphic_rendition(drv.params, drv.count); return;
        case 's': read_cursor(drv.saved_row, drv.saved_col); return;
        case 'u': set_cursor(drv.saved_row, drv.saved_col); return;
        default: return;
    }
}

void start_csi() {
    drv.mode = Mode::csi;
    drv.count = 0;
    drv.private_marker = false;
    drv.intermediate = false;
    std::fill(std::begin(drv.params), std::end(drv.params), 0);
}

void text(uint8_t ch) {
    switch (ch) {
        case ascii::esc: drv.mode = Mode::escape; return;
        case ascii::bel:
        case ascii::bs:
        case ascii::cr:
        case ascii::lf: teletype(ch); return;
        case ascii::tab: tab_out(); return;
        default: draw(ch); return;
    }
}

// A digit or ';' of a sequence's parameters, into the `count` so far at
// `params` (kMaxParams of them).
[[gnu::always_inline]] inline void csi_parameter(int* params, int& count, uint8_t ch) {
    if (count == 0) count = 1;  // a ';' first: an empty first parameter
    if (ch == ';') {
        if (count <= kMaxParams) ++count;
        return;
    }
    if (count <= kMaxParams) {
        int& p = params[count - 1];
        p = std::min(p * 10 + (ch - '0'), kMaxParamValue);
    }
}

bool is_parameter(uint8_t ch) { return (ch >= '0' && ch <= '9') || ch == ';'; }

void csi(uint8_t ch) {
    if (is_parameter(ch)) {
        csi_parameter(drv.params, drv.count, ch);
        return;
    }
    if (ch == '?' || ch == '=' || ch == '>' || ch == '<') {
        drv.private_marker = true;
        return;
    }
    if (ch >= 0x20 && ch <= 0x2F) {
        drv.intermediate = true;
        return;
    }
    drv.mode = Mode::text;
    if (ch >= 0x40 && ch <= 0x7E) {
        drv.count = std::min(drv.count, kMaxParams);
        dispatch(ch);
        return;
    }
    // Anything else breaks the sequence off and is shown as it is.
    text(ch);
}

// The colour change (ESC[...m, parameters only) that `p` starts, whole
// within its `n` bytes, taken as the byte-at-a-time path takes it, whose
// parameters are then never looked at again: answers its length, or 0 for
// anything else, which is not taken.
size_t take_colour_change(const uint8_t* p, size_t n) {
    if (n < 3 || p[0] != ascii::esc || p[1] != '[') return 0;
    int params[kMaxParams] = {};
    int count = 0;
    size_t i = 2;
    for (; i < n && is_parameter(p[i]); ++i) csi_parameter(params, count, p[i]);
    if (i == n || p[i] != 'm') return 0;
    select_graphic_rendition(params, std::min(count, kMaxParams));
    return i + 1;
}

// Characters and attributes gathered along a row, each run in a colour of
// its own, drawn once the row's piece is over.
struct RowCells {
    uint8_t cells[2 * kLastCol];  // character, attribute
    int count = 0;
    int last_run = 0;  // where the run being gathered starts
};

// The runs gathered: all but the last in one write-string call of
// characters and attributes, then the last as draw_run draws it, its first
// character by 09h.
void draw_cells(const RowCells& row_cells, int row, int col) {
    if (row_cells.count == 0) return;
    const int before = row_cells.last_run;
    if (before > 0)
        write_cells(static_cast<uint8_t>(row), static_cast<uint8_t>(col), row_cells.cells, static_cast<uint16_t>(before));
    const uint8_t* last = row_cells.cells + 2 * before;
    write_char_attr(last[0], last[1]);
    write_cells(static_cast<uint8_t>(row), static_cast<uint8_t>(col + before + 1), last + 2,
                static_cast<uint16_t>(row_cells.count - before - 1));
}

// Drawn characters from `p` (a text byte that draw() draws first), and the
// colour changes between them, as far as they stay before the last column;
// answers the bytes taken. A lone character between colour changes ends
// the piece and is drawn alone, and a run that reaches the last column goes
// on as draw_run takes it.
size_t draw_row(const uint8_t* p, size_t n) {
    int row, col;
    read_cursor(row, col);
    const int room = col < kLastCol ? kLastCol - col : 0;
    RowCells rc;
    size_t i = 0;
    for (;;) {
        const int start = rc.count;
        const uint8_t attr = drv.attr();
        const size_t limit = std::min(n, i + static_cast<size_t>(room - start));
        uint8_t* cell = rc.cells + 2 * start;
        for (; i < limit && drawn(p[i]); ++i, cell += 2) {
            cell[0] = p[i];
            cell[1] = attr;
        }
        rc.count = static_cast<int>((cell - rc.cells) / 2);
        const int run = rc.count - start;
        if (i < n && drawn(p[i])) {
            // The row is full before the run is over: the run's characters
            // so far, then the rest of it one by one.
            size_t more = 1;
            while (i + more < n && drawn(p[i + more])) ++more;
            if (run == 1) {
                rc.count = start;
                draw_cells(rc, row, col);
                draw_run(p + i - 1, more + 1);
            } else {
                rc.last_run = start;
                draw_cells(rc, row, col);
                draw_run(p + i, more);
            }
            return i + more;
        }
        if (run == 1) {
            rc.count = start;
            draw_cells(rc, row, col);
            draw(p[i - 1]);
            return i;
        }
        if (run > 0) rc.last_run = start;
        if (rc.count >= room) break;
        const size_t change = take_colour_change(p + i, n - i);
        if (change == 0) break;
        i += change;
    }
    draw_cells(rc, row, col);
    return i;
}

}  // namespace

void console_device_reset() { drv = Driver{}; }

void console_device_write(const uint8_t* p, size_t n) {
    while (n > 0) {
        if (drv.mode == Mode::text && drawn(*p)) {
            const size_t taken = draw_row(p, n);
            p += taken;
            n -= taken;
            continue;
        }
        console_device_write(*p++);
        --n;
    }
}

void console_device_write(uint8_t ch) {
    switch (drv.mode) {
        case Mode::text:
            text(ch);
            return;
        case Mode::escape:
            if (ch == '[') {
                start_csi();
                return;
            }
            // Not a sequence: the escape shows as its glyph, then the byte.
            drv.mode = Mode::text;
            draw(ascii::esc);
            text(ch);
            return;
        case Mode::csi:
            csi(ch);
            return;
    }
}

}  // namespace pc
