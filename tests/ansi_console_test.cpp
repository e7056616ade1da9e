// The ANSI console driver behind DOS character output: short scripts of
// bytes and the cells they leave, and a whole ANSI screen file compared cell
// by cell with what libvterm, an independent terminal emulator, makes of it.
#include <gtest/gtest.h>
#include <iconv.h>
#include <vterm.h>

#include <sstream>

#include "tests/runner.h"
#include "tests/screen_fixture.h"

using scenario::file_text;
using scenario::report;
using scenario::run;
using scenario::Scenario;

namespace {

// Rows and columns count from 0, while the scripts' escape sequences count from 1: ESC[5;10H leads
// to row 4, column 9. The attribute is a PC one: foreground in the low four bits with 0x08 for
// bright, background in bits 4 to 6, blink in bit 7. So 1;5;33;44 gives 0x9E: blink, blue behind,
// bright yellow.
struct CellCheck {
    int row, col;
    char ch;
    int attr;  // -1: not checked
};

// One case: the bytes to draw, where the cursor rests after the last of them, counted from 0, and
// a sample of cells. Cells not listed are not looked at.
struct Script {
    const char* name;
    std::string bytes;
    int cursor_row, cursor_col;
    std::vector<CellCheck> cells;
};

}  // namespace

// Each script gets a Scenario of its own, so no colour, cursor or half-read sequence carries over
// from the one before.
TEST(AnsiConsole, ScriptsLeaveTheCellsAndCursorAnsiSysWould) {
    const Script scripts[] = {
        // ANSI.SYS homes the cursor on ESC[2J.
        {"clear homes", "abc\x1b[5;5Hd\x1b[2J", 0, 0, {{0, 0, ' ', 0x07}, {4, 4, ' ', 0x07}}},
        {"clear fills with the current colour", "\x1b[44m\x1b[2J", 0, 0, {{12, 40, ' ', 0x17}}},
        // Writing column 80 wraps at once.
        {"wrap at column 80", std::string(80, 'w'), 1, 0, {{0, 79, 'w', 0x07}}},
        {"80 columns then CR LF leave a blank line", std::string(80, 'w') + "\r\nz", 2, 1, {{2, 0, 'z', -1}, {1, 0, ' ', -1}}},
        {"H and f, 1-based, defaults 1", "\x1b[5;10Ha\x1b[3fb\x1b[Hc\x1b[;7Hd", 0, 7,
         {{4, 9, 'a', -1}, {2, 0, 'b', -1}, {0, 0, 'c', -1}, {0, 6, 'd', -1}}},
        // The last cell wraps too, and on the bottom row that scrolls.
        {"H beyond the screen stops at its edge", "\x1b[99999999;99999999Hq", 24, 0, {{23, 79, 'q', -1}}},
        {"moves A B C D stop at the edges", "\x1b[10;10H\x1b[3A\x1b[2Dx\x1b[99Cy\x1b[99B\x1b[99Dz\x1b[99A\x1b[99Dw", 0,
         1, {{6, 7, 'x', -1}, {6, 79, 'y', -1}, {24, 0, 'z', -1}, {0, 0, 'w', -1}}},
        {"SGR colours, bold, blink, reset", "\x1b[1;5;33;44mA\x1b[0mB\x1b[31mC\x1b[mD\x1b[42;30mE", 0, 5,
         {{0, 0, 'A', 0x9E}, {0, 1, 'B', 0x07}, {0, 2, 'C', 0x04}, {0, 3, 'D', 0x07}, {0, 4, 'E', 0x20}}},
        {"reverse", "\x1b[7mR\x1b[0;34;47;7mS", 0, 2, {{0, 0, 'R', 0x70}, {0, 1, 'S', 0x17}}},
        {"erase in line 0, 1, 2", "0123456789\x1b[1;5H\x1b[41m\x1b[K\r\n0123456789\x1b[2;5H\x1b[1K\r\n0123\x1b[2K", 2, 4,
         {{0, 3, '3', 0x07}, {0, 4, ' ', 0x47}, {0, 79, ' ', 0x47}, {1, 4, ' ', 0x47}, {1, 5, '5', 0x47}, {2, 0, ' ', 0x47}}},
        {"erase in display from the cursor", "\x1b[3;1Hab\x1b[4;1Hcd\x1b[3;2H\x1b[J", 2, 1,
         {{2, 0, 'a', -1}, {2, 1, ' ', -1}, {3, 0, ' ', -1}}},
        {"save and restore", "ab\x1b[s\x1b[10;10Hxy\x1b[uc", 0, 3, {{0, 2, 'c', -1}, {9, 9, 'x', -1}}},
        {"tab to the next multiple of 8", "a\tb\x1b[1;79H\tc", 1, 1, {{0, 8, 'b', -1}, {1, 0, 'c', -1}}},
        {"BS, CR, LF", "abc\bX\rY\nZ", 1, 2, {{0, 0, 'Y', -1}, {0, 2, 'X', -1}, {1, 1, 'Z', -1}}},
        {"a stray escape shows as its glyph", "\x1bQ", 0, 2, {{0, 0, '\x1b', 0x07}, {0, 1, 'Q', -1}}},
        {"modes and unknown sequences are taken silently", "\x1b[?7h\x1b[=7l\x1b[6n\x1b[1 qK", 0, 1, {{0, 0, 'K', -1}}},
        {"a control inside a sequence ends it", "\x1b[12\rA", 0, 1, {{0, 0, 'A', 0x07}}},
        {"parameters past the sixteenth are dropped", "\x1b[32m\x1b[" + std::string(200, ';') + "31mr", 0, 1,
         {{0, 0, 'r', 0x07}}},
        {"other controls draw as glyphs in colour", "\x1b[32m\x01\x0c\x7f\xdb", 0, 4,
         {{0, 0, '\x01', 0x02}, {0, 1, '\x0c', 0x02}, {0, 2, '\x7f', 0x02}, {0, 3, '\xdb', 0x02}}},
    };
    for (const Script& sc : scripts) {
        Scenario s;
        s.body = [&sc] {
            // The bytes go in one per call, so the driver has to keep its place in a sequence
            // between calls.
            for (char ch : sc.bytes) screen_fixture::dos_putc(static_cast<uint8_t>(ch));
        };
        const auto o = run(s);
        EXPECT_EQ(o.cursor_row, sc.cursor_row) << sc.name;
        EXPECT_EQ(o.cursor_col, sc.cursor_col) << sc.name;
        for (const CellCheck& c : sc.cells) {
            EXPECT_EQ(o.rows[static_cast<size_t>(c.row)][static_cast<size_t>(c.col)], c.ch)
                << sc.name << " at " << c.row << "," << c.col;
            // An attribute is a byte, 0 to 255, so a negative number is free to mean that the
            // colour is not under test.
            if (c.attr >= 0) {
                EXPECT_EQ(o.attr(c.row, c.col), c.attr) << sc.name << " at " << c.row << "," << c.col;
            }
        }
    }
}

// Both BELs count, and neither takes a cell: the text still starts in column 0.
TEST(AnsiConsole, BelRingsTheBell) {
    Scenario s;
    s.body = [] { console_puts("\aDing\a"); };
    const auto o = run(s);
    EXPECT_EQ(o.bells, 2);
    EXPECT_EQ(o.row(0), "Ding");
}

namespace {


// Bytes below 0x80 pass as they are, so escape sequences and line ends still act as controls in
// the terminal. Higher ones become the UTF-8 of their glyph: 0xC9 turns into E2 95 94, U+2554.
std::string to_utf8(const std::string& cp437) {
    // Opened on the first call and kept for the later ones.
    static iconv_t cd = iconv_open("UTF-8", "CP437");
    std::string out;
    for (char c : cp437) {
        if (static_cast<uint8_t>(c) < 0x80) {
            out += c;
            continue;
        }
        char buf[8];
        char* ip = &c;
        char* op = buf;
        size_t in_left = 1, out_left = sizeof buf;
        // iconv moves op past what it wrote, so op - buf is the length of this one character.
        iconv(cd, &ip, &in_left, &op, &out_left);
        out.append(buf, static_cast<size_t>(op - buf));
    }
    return out;
}

// A vterm cell as a PC attribute: bold is the bright foreground, reverse
// swaps the colours, the terminal's default colours are light grey on black.
int pc_attr(const VTermScreenCell& cell) {
    // ANSI has red in bit 0 and blue in bit 2, the PC the other way round: red 1 becomes 4, blue 4
    // becomes 1, and green 2 stays.
    static const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Default and RGB colours take the fallback; only a palette colour has an index to read.
    const auto colour = [](const VTermColor& c, int fallback) {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c) || !VTERM_COLOR_IS_INDEXED(&c))
            return fallback;
        return static_cast<int>(c.indexed.idx);
    };
    int fg = colour(cell.fg, 7), bg = colour(cell.bg, 0);
    // Swapped before bold is applied, so bold brightens the colour that ends up in front. For
    // 34;47;7 the pair 4, 7 becomes 7, 4, which gives 0x17.
    if (cell.attrs.reverse) std::swap(fg, bg);
    int attr = ansi_to_pc[fg & 7] | (ansi_to_pc[bg & 7] << 4);
    // A bright palette index, 8 or more, lost its high bit to the mask above and gets it back
    // here.
    if (cell.attrs.bold || fg >= 8) attr |= 0x08;
    if (cell.attrs.blink) attr |= 0x80;
    return attr;
}

}  // namespace

// The same file is drawn twice, as CP437 by the console and as UTF-8 by libvterm, and both results
// are brought to Unicode and PC attributes before they are compared.
TEST(AnsiConsole, ScreenFileLooksAsAnIndependentTerminalShowsIt) {
    // The file keeps to what ANSI.SYS and a VT-style terminal agree on: it
    // homes the cursor itself after ESC[2J, never writes column 80, and
    // saves no cursor (libvterm has no ESC[s).
    const std::string bytes = file_text(std::string(TEST_DATA_DIR) + "/ansi_screen.ans");
    // With no bytes both screens would stay blank and agree everywhere, so the test stops here.
    ASSERT_FALSE(bytes.empty());
    Scenario s;
    // A C string ends at its first zero byte, while libvterm is given the full length: the file
    // must hold no zero byte for both to see the same.
    s.body = [&bytes] { console_puts(bytes.c_str()); };
    const auto o = run(s);

    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const std::string utf8 = to_utf8(bytes);
    vterm_input_write(vt, utf8.data(), utf8.size());

    int mismatches = 0;
    std::string first;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
            // libvterm reports 0 for a cell that holds no character; on the console that is a
            // space.
            const uint32_t want_ch = cell.chars[0] ? cell.chars[0] : ' ';
            const uint32_t got_ch = screen_fixture::cp437_unicode(static_cast<uint8_t>(o.rows[static_cast<size_t>(row)][static_cast<size_t>(col)]));
            const int want_attr = pc_attr(cell);
            const int got_attr = o.attr(row, col);
            if (want_ch == got_ch && want_attr == got_attr) continue;
            // Every mismatch is counted but only the first described, since one early slip can
            // shift hundreds of cells after it.
            if (mismatches++ == 0) {
                std::ostringstream m;
                m << "row " << row << " col " << col << ": vterm U+" << std::hex << want_ch << " attr " << want_attr
                  << ", console U+" << got_ch << " attr " << got_attr;
                first = m.str();
            }
        }
    }
    VTermPos cursor{};
    // The state belongs to vt, so the cursor is copied out before vterm_free.
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    vterm_free(vt);
    EXPECT_EQ(mismatches, 0) << first;
    EXPECT_EQ(o.cursor_row, cursor.row);
    EXPECT_EQ(o.cursor_col, cursor.col);
    // The file is not trivial: colours, glyphs and erases all show.
    EXPECT_EQ(o.attr(0, 0), 0x1B);
    EXPECT_EQ(static_cast<uint8_t>(o.rows[0][0]), 0xC9);
    EXPECT_EQ(o.attr(15, 40), 0x17);
}
