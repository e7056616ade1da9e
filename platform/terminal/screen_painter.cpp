/*
 * Appends escape sequences and glyphs to the caller's string, sending nothing itself. frame()
 * compares the screen with shown_, the cells it last drew, and writes only the differences;
 * resize() and restart() mark that record invalid, so the next frame writes every visible cell.
 * lend() and leave() both draw a frame first, then set the terminal up for whoever uses it next.
 */
#include "platform/terminal/screen_painter.h"

#include <algorithm>

#include "platform/charset/cp437.h"
#include "platform/pc_names.h"

namespace pc {

namespace {

constexpr int kStatusRow = 23;  // the first of the PC's two status rows

constexpr char kHome[] = "\x1b[H\x1b[2J";

void add_sgr(std::string& out, uint8_t attr) {
    const int fg = attr & attr_bits::colour;
    const bool bright = attr & attr_bits::bright;
    const int bg = (attr >> attr_bits::background_shift) & attr_bits::colour;
    // The leading 0 clears the previous cell's attributes, so blink does not carry over.
    out += "\x1b[0;";
    if (attr & attr_bits::blink) out += "5;";
    out += std::to_string((bright ? 90 : 30) + pc_ansi_colour[fg]);
    out += ';';
    out += std::to_string(40 + pc_ansi_colour[bg]);
    out += 'm';
}

void add_cup(std::string& out, int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

// A size of zero or less counts as unknown and gives the full `most`.
int clip(int n, int most) { return n > 0 ? std::min(n, most) : most; }

}  // namespace

ScreenPainter::ScreenPainter(int rows, int cols, int bells)
    : rows_(clip(rows, Screen::rows)), cols_(clip(cols, Screen::cols)), bells_(bells) {}

void ScreenPainter::resize(int rows, int cols) {
    rows_ = clip(rows, Screen::rows);
    cols_ = clip(cols, Screen::cols);
    shown_valid_ = false;
}

void ScreenPainter::enter(std::string& out) {
    for (int i = 0; i < rows_; ++i) out += "\r\n";
    restart(out);
}

void ScreenPainter::restart(std::string& out) {
    out += kHome;
    shown_valid_ = false;
}

void ScreenPainter::frame(const Screen& s, std::string& out) {
    out += "\x1b[?25l";
    // No cell matches -1, so the first one drawn gets its own address and colours; changed
    // neighbours then follow without a new address.
    int at_row = -1, at_col = -1;
    int attr = -1;
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < cols_; ++col) {
            const Cell c = s.at(row, col);
            Cell& shown = shown_[static_cast<size_t>(row)][static_cast<size_t>(col)];
            if (shown_valid_ && shown == c) continue;
            if (row != at_row || col != at_col) add_cup(out, row, col);
            if (c.attr != attr) add_sgr(out, c.attr);
            attr = c.attr;
            out += cp437_glyph(c.ch);
            shown = c;
            at_row = row;
            // After the last column the terminal's own wrap state is not
            // worth guessing: the next cell is addressed afresh.
            at_col = col + 1 < cols_ ? col + 1 : -1;
        }
    }
    shown_valid_ = true;
    shown_generation_ = s.generation;
    // However far the count has moved, one BEL goes out: from 2 to 5 is one sound.
    if (s.bells != bells_) {
        bells_ = s.bells;
        out += '\a';
    }
    add_cup(out, std::min(s.cursor_row, rows_ - 1), std::min(s.cursor_col, cols_ - 1));
    out += "\x1b[?25h";
}

// shown_ still counts as valid afterwards, so once the program has written to the terminal,
// restart() must come before the next frame().
void ScreenPainter::lend(const Screen& s, std::string& out) {
    frame(s, out);
    out += "\x1b[0m";
    add_cup(out, std::min(s.cursor_row, rows_ - 1), 0);
    out += "\x1b[?25h";
}

void ScreenPainter::leave(const Screen& s, std::string& out) {
    frame(s, out);
    char seq[kLeaveBytes];
    out.append(seq, leave_sequence(seq, last_written_row(s)));
}

int ScreenPainter::last_written_row(const Screen& s) const {
    int written = s.cursor_row;
    // Searches upward from row 22 and stops at the first row with content: with the cursor on row
    // 5 and text down to row 12, the answer is 12.
    for (int row = kStatusRow - 1; row > s.cursor_row && written == s.cursor_row; --row) {
        for (int col = 0; col < Screen::cols; ++col) {
            const Cell c = s.at(row, col);
            if ((c.ch != ' ' && c.ch != 0) || (c.attr >> attr_bits::background_shift) != 0) {
                written = row;
                break;
            }
        }
    }
    return std::min(written, rows_ - 1);
}

size_t ScreenPainter::leave_sequence(char* out, int row) {
    char* p = out;
    const auto add = [&p](const char* s) {
        while (*s) *p++ = *s++;
    };
    add("\x1b[0m\x1b[");
    const int line = row + 1;
    // Only two digits are written, so `row` must be 0 to 98; row 24 gives "25".
    if (line >= 10) *p++ = static_cast<char>('0' + line / 10 % 10);
    *p++ = static_cast<char>('0' + line % 10);
    add(";1H\r\n\x1b[J\x1b[?25h");
    return static_cast<size_t>(p - out);
}

}  // namespace pc
