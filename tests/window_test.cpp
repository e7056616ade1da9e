// The protected local window: whatever anyone writes through interrupts 10h
// and 21h scrolls only rows 0-22 and never moves the cursor below them,
// unless the full screen is open for the status line.
#include <gtest/gtest.h>

#include "tests/runner.h"
#include "tests/screen_fixture.h"

using scenario::report;
using scenario::run;
using scenario::Scenario;
using namespace screen_fixture;

namespace {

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
        Scenario s;
        s.body = [c] {
            label_rows();
            set_cursor(c.start_row, 5);
            install_hooks();
            switch (c.path) {
                case Path::teletype: bios(0x0E, '\n'); break;
                case Path::dos_char: dos_putc('\n'); break;
                case Path::dos_stdout: report("ax", dos_write(1, "\r\n")); break;
                case Path::dos_stderr: report("ax", dos_write(2, "\r\n")); break;
            }
        };
        const auto o = run(s);
        const bool crlf = c.path == Path::dos_stdout || c.path == Path::dos_stderr;
        EXPECT_EQ(o.row(0), label(c.scrolls ? 1 : 0)) << c.name;
        EXPECT_EQ(o.row(21), label(c.scrolls ? 22 : 21)) << c.name;
        EXPECT_EQ(o.row(22), c.scrolls ? "" : label(22)) << c.name;
        if (c.scrolls) {
            EXPECT_EQ(o.attr(22, 0), 0x07) << c.name;
        }
        expect_status_rows_kept(o, c.name);
        EXPECT_EQ(o.cursor_row, c.end_row) << c.name;
        EXPECT_EQ(o.cursor_col, crlf ? 0 : 5) << c.name;
        if (crlf) {
            EXPECT_EQ(o.number("ax"), 2) << c.name;
        }
    }
}

TEST(Window, LineFeedsTakenByTheHooksReturnTheCallersRegistersWithCarryClear) {
    Scenario s;
    s.body = [] {
        install_hooks();
        const auto probe = [](const char* name, uint8_t interrupt, uint16_t ax) {
            set_cursor(22, 3);
            pc::Regs r;
            r.ax.x = ax;
            r.bx.x = 0x1234;
            r.cx.x = 0x5678;
            r.dx.x = 0x9A0A;  // DL: line feed for 02h
            r.si.x = 0x1111;
            r.di.x = 0x2222;
            r.flags = pc::flag::carry | pc::flag::zero;
            pc::intr(interrupt, r);
            const bool same = r.ax.x == ax && r.bx.x == 0x1234 && r.cx.x == 0x5678 && r.dx.x == 0x9A0A &&
                              r.si.x == 0x1111 && r.di.x == 0x2222 && r.flags == pc::flag::zero;
            report(name, same);
        };
        probe("teletype", 0x10, 0x0E0A);
        probe("dos_char", 0x21, 0x020A);
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("teletype"), 1);
    EXPECT_EQ(o.number("dos_char"), 1);
}

TEST(Window, CursorMovesBelowTheWindowScrollOnceAndLandOnItsBottom) {
    struct Case {
        int row, col;
        bool scrolls;
    };
    for (const Case& c : {Case{24, 10, true}, Case{23, 0, true}, Case{22, 7, false}, Case{3, 79, false}}) {
        Scenario s;
        s.body = [c] {
            label_rows();
            install_hooks();
            // Through the kit, counted from 1.
            place_cursor(static_cast<int16_t>(c.row + 1), static_cast<int16_t>(c.col + 1));
            report("row", cursor_row());
            report("col", cursor_col());
        };
        const auto o = run(s);
        const std::string name = std::to_string(c.row) + "," + std::to_string(c.col);
        EXPECT_EQ(o.row(0), label(c.scrolls ? 1 : 0)) << name;
        EXPECT_EQ(o.row(22), c.scrolls ? "" : label(22)) << name;
        expect_status_rows_kept(o, name);
        EXPECT_EQ(o.cursor_row, c.scrolls ? 22 : c.row) << name;
        EXPECT_EQ(o.cursor_col, c.col) << name;
        EXPECT_EQ(o.number("row"), o.cursor_row + 1) << name;
        EXPECT_EQ(o.number("col"), c.col + 1) << name;
    }
}

TEST(Window, ScrollAndClearRequestsStopAtTheWindowBottom) {
    struct Case {
        const char* name;
        uint8_t lines, top, bottom;
        std::vector<std::pair<int, std::string>> rows;  // row, text afterwards
    };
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
        report("after_write", get_text_attr());
        report("set_answer", set_text_attr(0x171));
        report("after_set", get_text_attr());
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("after_write"), 0x1E);
    EXPECT_EQ(o.number("set_answer"), 0x171);
    EXPECT_EQ(o.number("after_set"), 0x71);
}

TEST(Window, StatusDrawingWritesTheBottomRowsAndHandsTheWindowBack) {
    Scenario s;
    s.body = [] {
        install_hooks();
        place_cursor(11, 6);
        const int16_t row = cursor_row(), col = cursor_col();
        open_full_screen();
        report("open_row", cursor_row());
        report("open_col", cursor_col());
        place_cursor(24, 1);
        local_puts("STATUS ONE");
        place_cursor(25, 1);
        local_puts("STATUS TWO");
        restore_window();
        report("restored_row", cursor_row());
        report("restored_col", cursor_col());
        report("bottom", window_bottom);
        place_cursor(row, col);
        local_puts("back");
        // A flood of lines afterwards leaves the status rows alone.
        display = 1;
        for (int i = 0; i < 40; ++i) newline();
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("open_row"), 23);
    EXPECT_EQ(o.number("open_col"), 1);
    EXPECT_EQ(o.number("restored_row"), 23);
    EXPECT_EQ(o.number("restored_col"), 11);
    EXPECT_EQ(o.number("bottom"), 22);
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
        set_cursor(24, 0);
        bios(0x0E, '\n');
        report("full_row", cursor_row());
        // Restoring from high up the screen still gives the window back its
        // 23 rows: the status rows never grow.
        set_cursor(5, 9);
        restore_window();
        report("bottom", window_bottom);
        report("row", cursor_row());
    };
    const auto o = run(s);
    EXPECT_EQ(o.row(0), label(1));
    EXPECT_EQ(o.row(23), label(24));
    EXPECT_EQ(o.row(24), "");
    EXPECT_EQ(o.number("full_row"), 25);
    EXPECT_EQ(o.number("bottom"), 22);
    EXPECT_EQ(o.number("row"), 6);
}

TEST(Window, ClearScreenBlanksAllRowsAndLeavesTheFullScreenOpen) {
    Scenario s;
    s.body = [] {
        label_rows();
        install_hooks();
        set_cursor(12, 40);
        clear_screen();
        report("refresh", status_refresh);
        report("row", cursor_row());
        report("col", cursor_col());
        set_cursor(22, 0);
        bios(0x0E, '\n');
        report("after_lf", cursor_row());
        // Leave the cursor where it was, so the screen shows the clear only.
        set_cursor(0, 0);
    };
    const auto o = run(s);
    EXPECT_EQ(o.screen_text(), "");
    for (int row = 0; row < 25; ++row) EXPECT_EQ(o.attr(row, row * 3), 0x07) << row;
    EXPECT_EQ(o.number("refresh"), 1);
    EXPECT_EQ(o.number("row"), 1);
    EXPECT_EQ(o.number("col"), 1);
    EXPECT_EQ(o.number("after_lf"), 24);  // BIOS row 23: no scroll until the window is restored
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
        const std::string text = std::string(80, 'A') + "B\x1b[1;33mX\r\n";
        report("ax", dos_write(1, text));
        report("count", static_cast<long>(text.size()));
        report("attr", get_text_attr());
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("ax"), o.number("count"));
    EXPECT_EQ(o.row(20), std::string(80, 'A'));
    EXPECT_EQ(o.row(21), "BX");
    EXPECT_EQ(o.attr(21, 1), 0x0E);
    EXPECT_EQ(o.row(22), "");
    EXPECT_EQ(o.row(19), label(21));  // two lines of scroll
    expect_status_rows_kept(o, "nested");
    EXPECT_EQ(o.cursor_row, 22);
    EXPECT_EQ(o.cursor_col, 0);
    EXPECT_EQ(o.number("attr"), 0x0E);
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
        report("written", dos_write(handle, "line\r\n\x1b[2J"));
        report("empty", dos_write(1, ""));
        // A count without a buffer writes nothing and says so.
        pc::Regs n;
        n.ax.set_h(0x40);
        n.bx.x = 1;
        n.cx.x = 5;
        pc::intr(0x21, n);
        report("no_buffer", n.ax.x);
        // DOS itself, without the hooks, does the same.
        pc::setvect(0x21, old_int21);
        n.ax.set_h(0x40);
        n.cx.x = 5;
        pc::intr(0x21, n);
        report("dos_no_buffer", n.ax.x);
    };
    const auto o = run(s);
    EXPECT_EQ(o.files.at("OUT.TXT"), "line\r\n\x1b[2J");
    EXPECT_EQ(o.number("written"), 10);
    EXPECT_EQ(o.number("empty"), 0);
    EXPECT_EQ(o.number("no_buffer"), 0);
    EXPECT_EQ(o.number("dos_no_buffer"), 0);
    EXPECT_EQ(o.screen_text(), "");
}
