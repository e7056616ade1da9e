// Screens as users see them: the caller's, rendered from the bytes the
// caller got by libvterm, an independent terminal emulator; the sysop's, from
// the PC screen the door left.
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"
#include "testkit/doorkit_test.h"
#include "testkit/internal.h"

namespace doorkit_test {

namespace {

// Screen::cell() returns a reference to this for positions outside the screen, so it has to
// outlive the call.
const Cell kBlank{};

// A BBS caller's terminal takes ANSI as ANSI.SYS did; libvterm is a VT
// terminal. Where they differ in what doors send, the bytes are put in VT
// terms: ESC[2J and a form feed clear the screen and home the cursor, ESC[s
// and ESC[u save and restore it. The rest goes as it is.
std::string as_vt(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\f') {
            out += "\x1b[2J\x1b[H";
            continue;
        }
        // Only ESC[ sequences are looked into. Any other byte is copied alone, including an ESC at
        // the very end or before another character.
        if (c != '\x1b' || i + 1 >= in.size() || in[i + 1] != '[') {
            out += c;
            continue;
        }
        // Looks for the final byte, 0x40 to 0x7E, that ends the sequence. In ESC[1;31m that is the
        // m, and the parameters are "1;31".
        size_t end = i + 2;
        while (end < in.size() && !(in[end] >= 0x40 && in[end] <= 0x7E)) ++end;
        // The bytes ended inside a sequence, so the rest is passed on unfinished and nothing is
        // left to translate.
        if (end >= in.size()) {
            out.append(in.substr(i));
            break;
        }
        const std::string_view params = in.substr(i + 2, end - i - 2);
        const char final = in[end];
        // Compares the whole parameter text, so ESC[2J is rewritten while ESC[J and ESC[1J go
        // through unchanged.
        if (final == 'J' && params == "2")
            out += "\x1b[2J\x1b[H";
        else if (final == 's' && params.empty())
            out += "\x1b" "7";
        else if (final == 'u' && params.empty())
            out += "\x1b" "8";
        else
            out.append(in.substr(i, end - i + 1));
        // Leaves i on the final byte; the loop's own step moves past it.
        i = end;
    }
    return out;
}

// ANSI colour n is PC colour kAnsiToPc[n].
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The characters of a UTF-8 text, one string each.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        // The lead byte gives the length. A stray continuation byte counts as one character, so
        // the loop moves on even in text that is not valid UTF-8.
        size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // Keeps a character cut off at the end of the text from reaching past it.
        n = std::min(n, text.size() - i);
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

Screen::Screen(int rows, int cols) : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows * cols)) {}

// Reading outside the screen is allowed and gives a blank, which lets row() answer an empty string
// for a row that does not exist.
const Cell& Screen::cell(int row, int col) const {
    if (row < 1 || row > rows_ || col < 1 || col > cols_) return kBlank;
    return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)];
}

// For writing there is no blank to fall back on. at() checks only the index into the whole vector,
// so row and column must each be in range.
Cell& Screen::cell(int row, int col) { return cells_.at(static_cast<size_t>((row - 1) * cols_ + col - 1)); }

// kept is the length in bytes just after the last glyph that is not a blank, so cutting there
// cannot split a glyph of several bytes.
std::string Screen::row(int r) const {
    std::string s;
    size_t kept = 0;
    for (int c = 1; c <= cols_; ++c) {
        s += cell(r, c).glyph;
        if (cell(r, c).glyph != " ") kept = s.size();
    }
    s.resize(kept);
    return s;
}

// Finds the last row with text first, so blank rows between others stay as empty lines and only
// those at the end go.
std::string Screen::text() const {
    std::string all;
    int last = 0;
    for (int r = 1; r <= rows_; ++r)
        if (!row(r).empty()) last = r;
    for (int r = 1; r <= last; ++r) all += row(r) + "\n";
    return all;
}

// Compares character by character with the cells, so the column found is a screen column even
// after multi-byte glyphs. Text that wraps onto the next row is not found. The outputs are set
// only on success, and an empty text is never found.
bool Screen::find(std::string_view text, int& row_found, int& col_found) const {
    const std::vector<std::string> wanted = characters(text);
    if (wanted.empty()) return false;
    for (int r = 1; r <= rows_; ++r) {
        // The last start is where the text still fits: five characters on 80 columns may start no
        // later than column 76.
        for (int c = 1; c + static_cast<int>(wanted.size()) - 1 <= cols_; ++c) {
            bool all = true;
            for (size_t k = 0; all && k < wanted.size(); ++k) all = cell(r, c + static_cast<int>(k)).glyph == wanted[k];
            if (all) {
                row_found = r;
                col_found = c;
                return true;
            }
        }
    }
    return false;
}

std::string Screen::printed() const {
    int last = 0;
    for (int r = 1; r <= rows_; ++r)
        if (!row(r).empty()) last = r;
    if (last == 0) return "    (blank)\n";
    std::string out;
    char label[16];
    for (int r = 1; r <= last; ++r) {
        // The numbers are those that cell() takes and that the checks name in their messages.
        std::snprintf(label, sizeof label, "%4d |", r);
        out += label + row(r) + "\n";
    }
    return out;
}

Screen render(std::string_view bytes, int cols, int rows, bool utf8) {
    VTerm* vt = vterm_new(rows, cols);
    // UTF-8 in either case, because CP437 bytes are converted before they are written.
    vterm_set_utf8(vt, 1);
    VTermScreen* vs = vterm_obtain_screen(vt);
    // The screen has to be reset before it takes input.
    vterm_screen_reset(vs, 1);
    // Conversion comes before as_vt(). The bytes as_vt() looks for are ASCII, which never occur
    // inside a multi-byte UTF-8 character.
    const std::string text = as_vt(utf8 ? std::string(bytes) : pc::utf8_of_cp437(bytes));
    vterm_input_write(vt, text.data(), text.size());

    Screen screen(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell vc{};
            vterm_screen_get_cell(vs, VTermPos{r, c}, &vc);
            Cell& cell = screen.cell(r + 1, c + 1);
            cell.glyph.clear();
            // A cell may hold a base character followed by combining marks; a zero ends the list
            // early. An untouched cell has none and becomes a blank below, as Screen expects.
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && vc.chars[k]; ++k) pc::append_utf8(cell.glyph, vc.chars[k]);
            if (cell.glyph.empty()) cell.glyph = " ";
            // Default colours and those given as RGB have no palette index to map, so they take
            // the fallback: 7 for the foreground and 0 for the background.
            const auto colour = [](const VTermColor& v, bool is_default, int fallback) {
                return is_default || !VTERM_COLOR_IS_INDEXED(&v) ? fallback : static_cast<int>(v.indexed.idx);
            };
            int fg = colour(vc.fg, VTERM_COLOR_IS_DEFAULT_FG(&vc.fg), 7);
            int bg = colour(vc.bg, VTERM_COLOR_IS_DEFAULT_BG(&vc.bg), 0);
            // Swapped before the mapping, so that bold brightens the colour actually seen as the
            // foreground.
            if (vc.attrs.reverse) std::swap(fg, bg);
            // Bold or a palette index from 8 up sets the bright bit: bold ANSI red is 4 | 8, PC
            // colour 12.
            cell.fg = kAnsiToPc[fg & 7] | (vc.attrs.bold || fg >= 8 ? 8 : 0);
            cell.bg = kAnsiToPc[bg & 7];
            cell.blink = vc.attrs.blink;
        }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    // libvterm counts from 0 and Screen from 1.
    screen.cursor_row = cursor.row + 1;
    screen.cursor_col = cursor.col + 1;
    vterm_free(vt);
    return screen;
}

namespace detail {

Screen local_screen(std::string_view cells, int cursor_row, int cursor_col) {
    Screen screen(25, 80);
    // Takes pairs of character and attribute. An odd last byte and anything beyond 2000 cells are
    // ignored; a shorter input leaves the remaining cells blank.
    for (size_t i = 0; i + 1 < cells.size() && i / 2 < 25 * 80; i += 2) {
        const int at = static_cast<int>(i / 2);
        // Cell 85 lands at row 2, column 6.
        Cell& cell = screen.cell(at / 80 + 1, at % 80 + 1);
        const auto attr = static_cast<uint8_t>(cells[i + 1]);
        cell.glyph = std::string(pc::cp437_glyph(static_cast<uint8_t>(cells[i])));
        // The attribute holds the foreground in its low four bits, the background in the next
        // three and blink in the top one: 0x9E is colour 14 on 1, blinking.
        cell.fg = attr & 0x0F;
        cell.bg = (attr >> 4) & 0x07;
        cell.blink = (attr & 0x80) != 0;
    }
    screen.cursor_row = cursor_row + 1;
    screen.cursor_col = cursor_col + 1;
    return screen;
}

std::string utf8_to_cp437(std::string_view text) {
    std::string out;
    for (const std::string& ch : characters(text)) {
        // Single bytes, ASCII or stray, need no decoding and pass through.
        if (ch.size() == 1) {
            out += ch;
            continue;
        }
        const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(ch[i])); };
        uint32_t cp = 0;
        // Joins the payload bits of the bytes: é, C3 A9, gives (3 << 6) | 0x29 = 0xE9.
        if (ch.size() == 2) cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        if (ch.size() == 3) cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        if (ch.size() == 4) cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        const int pc_char = pc::cp437_from_unicode(cp);
        // A negative answer means CP437 has no such character, and its UTF-8 bytes are kept.
        if (pc_char >= 0)
            out += static_cast<char>(pc_char);
        else
            out += ch;
    }
    return out;
}

}  // namespace detail

}  // namespace doorkit_test
