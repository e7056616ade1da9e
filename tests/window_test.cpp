// The protected local window: whatever anyone writes through interrupts 10h
// and 21h scrolls only rows 0-22 and never moves the cursor below them,
// unless the full screen is open for the status line.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "tests/runner.h"
#include "tests/screen_fixture.h"

using scenario::check;
using scenario::run;
using scenario::Scenario;
using namespace screen_fixture;

namespace {

// Drives the local screen through interrupts 10h and 21h and through the kit's own routines, then
// checks the rows, attributes and cursor left behind. Many tests label the rows, install the hooks
// and write: a label found further up shows a scroll, and the labels on rows 23 and 24 must stay
// where they were. open_full_screen lifts that protection and restore_window puts it back. The
// last two tests send seeded random text down the same paths. Rows and columns of the observed
// screen count from 0, those of the kit's cursor routines from 1.
void expect_status_rows_kept(const scenario::Observed& o, const std::string& why) {
    EXPECT_EQ(o.row(23), label(23)) << why;
    EXPECT_EQ(o.row(24), label(24)) << why;
}

}  // namespace

TEST(Window, LineFeedOnTheWindowBottomScrollsOnlyTheWindow) {
    enum class Path { teletype, dos_char, dos_stdout, dos_stderr };
    struct Case {
        const char* name;
        Path path;
        int start_row;
        bool scrolls;
        int end_row;
    };
    // A line feed on row 22 lifts the window by one: row 0 then shows label 1, row 21 label 22,
    // and row 22 is blank. On row 21 it only moves the cursor down. On status row 24 the window
    // still scrolls, but the cursor stays on 24.
    const Case cases[] = {
        {"teletype above the bottom", Path::teletype, 21, false, 22},
        {"teletype on the bottom", Path::teletype, 22, true, 22},
        {"teletype on a status row", Path::teletype, 24, true, 24},
        {"02h above the bottom", Path::dos_char, 21, false, 22},
        {"02h on the bottom", Path::dos_char, 22, true, 22},
        {"40h handle 1 on the bottom", Path::dos_stdout, 22, true, 22},
        {"40h handle 2 on the bottom", Path::dos_stderr, 22, true, 22},
        {"40h handle 1 above the bottom", Path::dos_stdout, 21, false, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.body = [c] {
            label_rows();
            // The cursor is placed before the hooks go in. A move to row 24 through them would
            // scroll the window and land on row 22, so the status row case would not start where
            // it says.
            set_cursor(c.start_row, 5);
            install_hooks();
            switch (c.path) {
                case Path::teletype: bios(0x0E, '\n'); break;
                case Path::dos_char: dos_putc('\n'); break;
                case Path::dos_stdout: check("bytes written", dos_write(1, "\r\n"), 2); break;
                case Path::dos_stderr: check("bytes written", dos_write(2, "\r\n"), 2); break;
            }
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        // The 40h paths send CR LF, which ends in column 0. The other paths send a bare line feed,
        // which keeps column 5.
        const bool crlf = c.path == Path::dos_stdout || c.path == Path::dos_stderr;
        EXPECT_EQ(o.row(0), label(c.scrolls ? 1 : 0));
        EXPECT_EQ(o.row(21), label(c.scrolls ? 22 : 21));
        EXPECT_EQ(o.row(22), c.scrolls ? "" : label(22));
        if (c.scrolls) {
            EXPECT_EQ(o.attr(22, 0), 0x07);
        }
        expect_status_rows_kept(o, c.name);
        EXPECT_EQ(o.cursor_row, c.end_row);
        EXPECT_EQ(o.cursor_col, crlf ? 0 : 5);
    }
}

TEST(Window, LineFeedsTakenByTheHooksReturnTheCallersRegistersWithCarryClear) {
    Scenario s;
    s.body = [] {
        install_hooks();
        const auto probe = [](const char* name, uint8_t interrupt, uint16_t ax) {
            // On the window bottom the line feed has to scroll, so the registers are checked after
            // the hook has done that work.
            set_cursor(22, 3);
            pc::Regs r;
            r.ax.x = ax;
            r.bx.x = 0x1234;
            r.cx.x = 0x5678;
            r.dx.x = 0x9A0A;  // DL: line feed for 02h
            r.si.x = 0x1111;
            r.di.x = 0x2222;
            // Both flags go in set. Carry must come back clear and zero must stay set, so the hook
            // may not simply wipe the flags.
            r.flags = pc::flag::carry | pc::flag::zero;
            pc::intr(interrupt, r);
            const bool same = r.ax.x == ax && r.bx.x == 0x1234 && r.cx.x == 0x5678 && r.dx.x == 0x9A0A &&
                              r.si.x == 0x1111 && r.di.x == 0x2222 && r.flags == pc::flag::zero;
            check(std::string(name) + ": registers back unchanged, carry clear", same, true);
        };
        probe("teletype", 0x10, 0x0E0A);
        probe("02h", 0x21, 0x020A);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Window, CursorMovesBelowTheWindowScrollOnceAndLandOnItsBottom) {
    struct Case {
        int row, col;
        bool scrolls;
    };
    // How far below the window the move aims makes no difference: rows 23 and 24 both cause one
    // scroll, leaving label 1 on row 0, and the column is kept.
    for (const Case& c : {Case{24, 10, true}, Case{23, 0, true}, Case{22, 7, false}, Case{3, 79, false}}) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        Scenario s;
        s.body = [c] {
            label_rows();
            install_hooks();
            // Through the kit, counted from 1.
            place_cursor(static_cast<int16_t>(c.row + 1), static_cast<int16_t>(c.col + 1));
            // For the first case the kit is asked for row 25, column 11 and answers 23, 11; the
            // observed screen has the same spot as row 22, column 10.
            check("cursor_row", cursor_row(), (c.scrolls ? 22 : c.row) + 1);
            check("cursor_col", cursor_col(), c.col + 1);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.row(0), label(c.scrolls ? 1 : 0));
        EXPECT_EQ(o.row(22), c.scrolls ? "" : label(22));
        expect_status_rows_kept(o, "");
        EXPECT_EQ(o.cursor_row, c.scrolls ? 22 : c.row);
        EXPECT_EQ(o.cursor_col, c.col);
    }
}

TEST(Window, ScrollAndClearRequestsStopAtTheWindowBottom) {
    struct Case {
        const char* name;
        uint8_t lines, top, bottom;
        std::vector<std::pair<int, std::string>> rows;  // row, text afterwards
    };
    // A region reaching below the window is cut off at row 22, so scrolling 0-24 by one leaves
    // label 22 on row 21 and row 22 blank. A region wholly on the status rows changes nothing.
    // Scrolling 10-15 by two brings label 12 to row 10 and leaves rows 9 and 16 alone.
    const Case cases[] = {
        {"clear the whole screen", 0, 0, 24, {{0, ""}, {22, ""}, {23, label(23)}, {24, label(24)}}},
        {"scroll the whole screen", 1, 0, 24, {{0, label(1)}, {21, label(22)}, {22, ""}, {23, label(23)}}},
        {"scroll inside the window", 2, 10, 15, {{9, label(9)}, {10, label(12)}, {14, ""}, {16, label(16)}}},
        {"clear the status rows alone", 0, 23, 24, {{22, label(22)}, {23, label(23)}, {24, label(24)}}},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.body = [c] {
            label_rows();
            install_hooks();
            pc::Regs r;
            // A line count of 0 in AL clears the region instead of scrolling it. BH colours the
            // blanked cells, which is why 0x4E is looked for afterwards.
            r.ax.set_h(0x06);
            r.ax.set_l(c.lines);
            r.bx.set_h(0x4E);
            r.cx.set_h(c.top);
            r.dx.set_h(c.bottom);
            r.dx.set_l(79);
            pc::intr(0x10, r);
        };
        const auto o = run(s);
        for (const auto& [row, text] : c.rows) EXPECT_EQ(o.row(row), text) << c.name << " row " << row;
        expect_status_rows_kept(o, c.name);
        if (c.bottom == 24 && c.top == 0) {
            EXPECT_EQ(o.attr(22, 40), 0x4E) << c.name;
        }
    }
}

TEST(Window, TextAttributeFollowsVideoWritesAndTheKitsSetter) {
    Scenario s;
    s.body = [] {
        install_hooks();
        pc::Regs r;
        r.ax.set_h(0x09);
        r.ax.set_l('Q');
        r.bx.set_l(0x1E);
        r.cx.x = 1;
        pc::intr(0x10, r);
        check("text attribute after the write", get_text_attr(), 0x1E);
        // The setter answers with the whole value it was given, but only the low byte becomes the
        // attribute: 0x171 leaves 0x71.
        check("set_text_attr's answer", set_text_attr(0x171), 0x171);
        check("text attribute after setting it", get_text_attr(), 0x71);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Window, StatusDrawingWritesTheBottomRowsAndHandsTheWindowBack) {
    Scenario s;
    s.body = [] {
        install_hooks();
        place_cursor(11, 6);
        // Restoring the window does not bring the cursor back to where it was before the status
        // drawing, so the position is saved here and set again afterwards.
        const int16_t row = cursor_row(), col = cursor_col();
        open_full_screen();
        check("cursor_row once open", cursor_row(), 23);
        check("cursor_col once open", cursor_col(), 1);
        place_cursor(24, 1);
        local_puts("STATUS ONE");
        place_cursor(25, 1);
        local_puts("STATUS TWO");
        restore_window();
        // Ten letters from column 1 leave the cursor at row 25, column 11. Restoring pulls it up
        // to the window's last row, 23, and keeps the column.
        check("cursor_row once restored", cursor_row(), 23);
        check("cursor_col once restored", cursor_col(), 11);
        check("window_bottom", window_bottom, 22);
        place_cursor(row, col);
        local_puts("back");
        // A flood of lines afterwards leaves the status rows alone.
        display = 1;
        // Forty lines are more than the window's 23 rows, so it scrolls for certain, and a scroll
        // reaching too far would move the status texts.
        for (int i = 0; i < 40; ++i) newline();
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.row(23), "STATUS ONE");
    EXPECT_EQ(o.row(24), "STATUS TWO");
    EXPECT_EQ(o.cursor_row, 22);
}

TEST(Window, FullScreenScrollsAllRowsAndRestoringKeepsTheNormalBottom) {
    Scenario s;
    s.body = [] {
        label_rows();
        install_hooks();
        open_full_screen();
        // With the full screen open the cursor may stand on row 24, and a line feed there scrolls
        // all 25 rows: label 24 ends up on row 23 and row 24 is blank.
        set_cursor(24, 0);
        bios(0x0E, '\n');
        check("cursor_row after a line feed on row 25", cursor_row(), 25);
        // Restoring from high up the screen still gives the window back its
        // 23 rows: the status rows never grow.
        set_cursor(5, 9);
        restore_window();
        check("window_bottom", window_bottom, 22);
        check("cursor_row", cursor_row(), 6);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.row(0), label(1));
    EXPECT_EQ(o.row(23), label(24));
    EXPECT_EQ(o.row(24), "");
}

TEST(Window, ClearScreenBlanksAllRowsAndLeavesTheFullScreenOpen) {
    Scenario s;
    s.body = [] {
        label_rows();
        install_hooks();
        set_cursor(12, 40);
        clear_screen();
        check("status_refresh", status_refresh, 1);
        check("cursor_row", cursor_row(), 1);
        check("cursor_col", cursor_col(), 1);
        set_cursor(22, 0);
        bios(0x0E, '\n');
        check("cursor_row after a line feed on BIOS row 22: no scroll until the window is restored", cursor_row(), 24);
        // Leave the cursor where it was, so the screen shows the clear only.
        set_cursor(0, 0);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.screen_text(), "");
    for (int row = 0; row < 25; ++row) EXPECT_EQ(o.attr(row, row * 3), 0x07) << row;
}

TEST(Window, NestedCallsThroughBothHooksEachReturnToTheirCaller) {
    // A standard-output write at the window bottom: its 02h calls come back
    // through the DOS hook, the console driver's wrap at column 80 sends a
    // teletype line feed through the video hook, and the final line feed is
    // taken by the DOS hook; each of them scrolls and returns.
    Scenario s;
    s.body = [] {
        label_rows();
        install_hooks();
        set_cursor(22, 0);
        // The 80 letters fill row 22 and wrap, which scrolls once; BX then goes on row 22 and the
        // CR LF scrolls again, so the letters end on row 20 and BX on row 21. The escape sequence
        // takes up no cell, but its seven bytes count as written: 80 + 1 + 7 + 1 + 2 = 91.
        const std::string text = std::string(80, 'A') + "B\x1b[1;33mX\r\n";
        check("bytes written", dos_write(1, text), text.size());
        check("text attribute", get_text_attr(), 0x0E);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.row(20), std::string(80, 'A'));
    EXPECT_EQ(o.row(21), "BX");
    EXPECT_EQ(o.attr(21, 1), 0x0E);
    EXPECT_EQ(o.row(22), "");
    EXPECT_EQ(o.row(19), label(21));  // two lines of scroll
    expect_status_rows_kept(o, "nested");
    EXPECT_EQ(o.cursor_row, 22);
    EXPECT_EQ(o.cursor_col, 0);
}

TEST(Window, WritesToOtherHandlesPassThroughUntouched) {
    Scenario s;
    s.files["OUT.TXT"] = "";
    s.body = [] {
        install_hooks();
        pc::Regs r;
        r.ax.set_h(0x3D);
        r.ax.set_l(pc::open_mode::read_write | pc::open_mode::deny_none);
        r.ptr = const_cast<char*>("OUT.TXT");
        pc::intr(0x21, r);
        const uint16_t handle = r.ax.x;
        // Four letters, CR LF and a four-byte erase sequence make 10 bytes. For a file they are
        // plain data: they must arrive unchanged and leave the screen blank.
        check("bytes written to the file", dos_write(handle, "line\r\n\x1b[2J"), 10);
        check("bytes written of none", dos_write(1, ""), 0);
        // A count without a buffer writes nothing and says so.
        pc::Regs n;
        n.ax.set_h(0x40);
        n.bx.x = 1;
        n.cx.x = 5;
        pc::intr(0x21, n);
        check("bytes written without a buffer", n.ax.x, 0);
        // DOS itself, without the hooks, does the same.
        pc::setvect(0x21, old_int21);
        // AX came back holding the byte count, so the function number has to be loaded again
        // before the second call.
        n.ax.set_h(0x40);
        n.cx.x = 5;
        pc::intr(0x21, n);
        check("bytes DOS wrote without a buffer", n.ax.x, 0);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.files.at("OUT.TXT"), "line\r\n\x1b[2J");
    EXPECT_EQ(o.screen_text(), "");
}

TEST(Window, TeletypeWrapsAndLineFeedsOnTheWindowBottomNeverReachTheStatusRows) {
    // Bytes 80h-FFh and control codes go the teletype way on the kit's BIOS
    // path; its wrap at column 80 and its line feeds must scroll the window.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<int, std::string>> rows;  // row, text afterwards
        int end_col;
    };
    // The 200 blocks fill two rows and 40 cells of a third, so two wraps scroll twice and the
    // first full row ends on row 20. The tab is drawn as one glyph in the 80th cell, not expanded,
    // so the wrap after it scrolls once and ab starts row 22. Its literal stands apart because a
    // hex escape would take in the a and b that follow.
    const Case cases[] = {
        // The wrap comes at once after column 80, so CR LF scrolls once more.
        {"a divider of 80, then CR LF", std::string(80, '\xC4') + "\r\n",
         {{19, label(21)}, {20, std::string(80, '\xC4')}, {21, ""}, {22, ""}}, 0},
        {"200 shaded blocks", std::string(200, '\xB0'),
         {{19, label(21)}, {20, std::string(80, '\xB0')}, {21, std::string(80, '\xB0')}, {22, std::string(40, '\xB0')}},
         40},
        {"79, a tab glyph, more", std::string(79, '\xB1') + "\x09" + "ab",
         {{20, label(21)}, {21, std::string(79, '\xB1') + "\x09"}, {22, "ab"}}, 2},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.body = [c] {
            label_rows();
            install_hooks();
            set_cursor(22, 0);
            set_text_attr(0x07);
            local_puts(c.text.c_str());
        };
        const auto o = run(s);
        expect_status_rows_kept(o, c.name);
        for (const auto& [row, text] : c.rows) EXPECT_EQ(o.row(row), text) << c.name << " row " << row;
        EXPECT_EQ(o.cursor_row, 22) << c.name;
        EXPECT_EQ(o.cursor_col, c.end_col) << c.name;
    }
}

TEST(Window, TextWrittenInPiecesLeavesTheScreenOneCharacterAtATimeWould) {
    // The console path hands DOS whole pieces, and the 21h hook passes the
    // runs between line feeds on in one write each. Cut anywhere (inside an
    // escape sequence, beside a line feed, a line feed inside a sequence on
    // the window bottom), the screen after every piece must be the one that
    // the same bytes sent by one 02h call each leave, and so must the colour
    // the hook last saw drawn (runs in several colours on a row, a lone
    // character between colour changes, a row that fills up).
    for (const unsigned seed : {3u, 99u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const char* const sequences[] = {"\n",          "\r\n\n",      "\x1b[25;1H", "\x1b[23;70H", "\x1b[1;31;44m",
                                         "\x1b[0m",     "\x1b[2\n;33m", "\x1b[K",     "\x1b[s",      "\x1b[u",
                                         "\x1b[2J",     "\t",          "\x1b[99B",   "\x1b[32mx\x1b[5;33m",
                                         "\x1b[;7mab\x1b[m", "\x1b[23;75H"};
        std::string text;
        while (text.size() < 20000) {
            if (rng() % 3 == 0) {
                text += sequences[rng() % std::size(sequences)];
            } else {
                for (auto n = rng() % 60; n > 0; --n) text += static_cast<char>(1 + rng() % 255);
            }
        }
        std::vector<std::string> pieces;
        for (size_t at = 0; at < text.size();) {
            const size_t n = 1 + rng() % 300;
            pieces.push_back(text.substr(at, n));
            at += n;
        }
        const auto screens_after = [&pieces](bool in_pieces) {
            Scenario s;
            s.body = [&pieces, in_pieces] {
                label_rows();
                set_cursor(20, 0);
                install_hooks();
                for (size_t i = 0; i < pieces.size(); ++i) {
                    if (in_pieces) {
                        console_puts(pieces[i].c_str());
                    } else {
                        for (const char ch : pieces[i]) dos_putc(static_cast<uint8_t>(ch));
                    }
                    // Cells, attributes and cursor, folded (FNV-1a).
                    const pc::Screen& screen = pc::machine().screen();
                    uint64_t h = 14695981039346656037ull;
                    const auto fold = [&h](unsigned v) { h = (h ^ v) * 1099511628211ull; };
                    for (const auto& row : screen.cells)
                        for (const pc::Cell& c : row) fold(c.ch), fold(c.attr);
                    fold(static_cast<unsigned>(screen.cursor_row)), fold(static_cast<unsigned>(screen.cursor_col));
                    fold(static_cast<unsigned>(get_text_attr()));
                    scenario::report("after piece " + std::to_string(1000 + i), std::to_string(h));
                }
            };
            return run(s);
        };
        const auto one_by_one = screens_after(false);
        const auto in_pieces = screens_after(true);
        ASSERT_EQ(one_by_one.reports.size(), pieces.size());
        for (const auto& [after, screen] : one_by_one.reports) {
            const auto it = in_pieces.reports.find(after);
            ASSERT_TRUE(it != in_pieces.reports.end()) << after;
            ASSERT_EQ(it->second, screen) << after;
        }
        EXPECT_EQ(in_pieces.rows, one_by_one.rows);
        EXPECT_EQ(in_pieces.attrs, one_by_one.attrs);
        expect_status_rows_kept(in_pieces, "in pieces");
    }
}

TEST(Window, NoByteSequenceOnAnyLocalPathReachesTheStatusRows) {
    // Random text heavy in control codes, CP437 glyphs and ANSI cursor,
    // erase and colour sequences, through the BIOS path, the console path
    // and standard output, from a few fixed seeds.
    for (const unsigned seed : {1u, 7u, 42u, 1234u}) {
        Scenario s;
        s.body = [seed] {
            label_rows();
            install_hooks();
            // Whole cells are compared, not just the text, so a change of colour alone on the
            // status rows is caught as well.
            const auto status_rows = [] {
                const pc::Screen& screen = pc::machine().screen();
                return std::vector<pc::Cell>(screen.cells[23].begin(), screen.cells[24].end());
            };
            const auto before = status_rows();
            std::mt19937 rng(seed);
            const char* const sequences[] = {"\x1b[25;1H", "\x1b[24;80H", "\x1b[2J", "\x1b[J", "\x1b[1J",
                                             "\x1b[K",     "\x1b[99B",   "\x1b[s",  "\x1b[u", "\x1b[1;33;44m",
                                             "\x1b[0m",    "\r\n",       "\n\n\n",  "\t",     "\b"};
            // The screen is not reset between chunks. An escape sequence or saved cursor position
            // left by one chunk can therefore carry over into the next, which may take another
            // path.
            for (int i = 0; i < 2000; ++i) {
                std::string chunk;
                const unsigned pick = rng() % 4;
                if (pick == 0) {
                    chunk = sequences[rng() % std::size(sequences)];
                } else {
                    for (auto n = rng() % 100; n > 0; --n) chunk += static_cast<char>(1 + rng() % 255);
                }
                switch (rng() % 3) {
                    case 0: local_puts(chunk.c_str()); break;
                    case 1: console_puts(chunk.c_str()); break;
                    default: dos_write(1, chunk); break;
                }
                // The kit counts from 1, so 23 is the window bottom. The check follows every chunk
                // because a cursor that strayed and came back would not show at the end.
                check("cursor inside the window", cursor_row() <= 23, true);
            }
            check("status rows, every cell and attribute", status_rows() == before, true);
        };
        const auto o = run(s);
        expect_status_rows_kept(o, "seed " + std::to_string(seed));
    }
}

TEST(Window, RowsInSeveralColoursLeaveWhatTheirBytesOneByOneLeave) {
    // Text in several colours on one row is drawn a row at a time; the
    // screen, the cursor and the colour a hook saw last must be as the same
    // bytes one by one leave them.
    struct Case {
        const char* name;
        int row, col;  // where the cursor starts, put there past the hooks
        std::string bytes;
    };
    const Case cases[] = {
        {"colours along a row", 5, 0, "\x1b[31mab\x1b[1;32mcd\x1b[mef\x1b[44m"},
        {"a lone character between colours", 5, 0, "\x1b[31mab\x1b[32mc\x1b[33mde\x1b[35mf"},
        {"colours up to the last column and past it", 22, 70, "\x1b[34mabcd\x1b[35mefgh\x1b[36mijklmn\x1b[37mop"},
        {"the last column reached by a lone character", 21, 77, "\x1b[34mab\x1b[35mc\x1b[36mde"},
        {"a sequence cut off at the end", 5, 0, "\x1b[31mab\x1b[32"},
    };
    for (const Case& c : cases) {
        const auto screen_after = [&c](bool one_by_one) {
            Scenario s;
            s.body = [&c, one_by_one] {
                label_rows();
                set_cursor(c.row, c.col);
                install_hooks();
                if (one_by_one) {
                    for (const char ch : c.bytes) dos_putc(static_cast<uint8_t>(ch));
                } else {
                    console_puts(c.bytes.c_str());
                }
                scenario::report("colour last drawn", std::to_string(get_text_attr()));
            };
            return run(s);
        };
        const auto bytes = screen_after(true), whole = screen_after(false);
        EXPECT_EQ(whole.rows, bytes.rows) << c.name;
        EXPECT_EQ(whole.attrs, bytes.attrs) << c.name;
        EXPECT_EQ(whole.cursor_row, bytes.cursor_row) << c.name;
        EXPECT_EQ(whole.cursor_col, bytes.cursor_col) << c.name;
        EXPECT_EQ(whole.reports, bytes.reports) << c.name;
    }
}

TEST(Window, BelowTheWindowARunStaysOnItsRowAndALoneCharacterMovesIntoTheWindow) {
    // A quirk kept on purpose: a run of characters moves the cursor along
    // its row with no call a hook takes for a move, while a character drawn
    // alone moves it as 02h does, which on a row below the window scrolls
    // the window and lands on its bottom row. Colours between runs change
    // neither.
    Scenario s;
    s.body = [] {
        label_rows();
        set_cursor(23, 0);  // past the hooks
        install_hooks();
        console_puts("\x1b[31mab\x1b[32mc\x1b[33mde");
    };
    const auto o = run(s);
    EXPECT_EQ(o.row(23), "abc 23");
    EXPECT_EQ(o.row(22), "   de");
    EXPECT_EQ(o.row(21), label(22));
    EXPECT_EQ(o.attr(23, 1), 0x04);
    EXPECT_EQ(o.attr(23, 2), 0x02);
    EXPECT_EQ(o.attr(22, 4), 0x06);
    EXPECT_EQ(o.cursor_row, 22);
    EXPECT_EQ(o.cursor_col, 5);
}
