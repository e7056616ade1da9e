// BIOS video, keyboard and time of day, and Ctrl-C reaching the program
// through DOS.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/bios/bios.h"
#include "tests/runner.h"
#include "tests/screen_fixture.h"

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;
using namespace screen_fixture;

TEST(BiosVideo, TeletypeDoesWhatAPcBiosDoes) {
    Scenario s;
    s.body = [] {
        pc::machine().screen().put(1, 2, pc::Cell{' ', 0x4E});
        set_cursor(1, 0);
        for (char ch : std::string("ab\x1b\b\bA\a\rZ")) bios(0x0E, static_cast<uint8_t>(ch));
        // 80 glyphs wrap onto the next row; a line feed on the bottom row
        // scrolls the whole screen.
        set_cursor(3, 0);
        for (int i = 0; i < 80; ++i) bios(0x0E, 'w');
        check("cursor row after 80 glyphs", bios(0x03).dx.h(), 4);
        check("cursor column after 80 glyphs", bios(0x03).dx.l(), 0);
        set_cursor(24, 0);
        for (char ch : std::string("last\n")) bios(0x0E, static_cast<uint8_t>(ch));
        // 09h with a count runs on across rows and leaves the cursor alone.
        set_cursor(10, 78);
        pc::Regs r;
        r.ax.set_h(0x09);
        r.ax.set_l('*');
        r.bx.set_l(0x1C);
        r.cx.x = 4;
        pc::intr(0x10, r);
        const pc::Regs read = bios(0x08);
        check("08h: attribute and character", read.ax.x, 0x1C2A);
        // A cursor request past the screen stays on it.
        set_cursor(200, 200);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    // Everything below has moved up a row with the final scroll.
    EXPECT_EQ(o.row(0), "ZA\x1b");  // escape drawn as a glyph
    EXPECT_EQ(o.attr(0, 2), 0x4E);  // in the cell's own colour
    EXPECT_EQ(o.bells, 1);
    EXPECT_EQ(o.row(2), std::string(80, 'w'));  // scrolled up by one with the rest
    EXPECT_EQ(o.row(23), "last");
    EXPECT_EQ(o.row(24), "");
    EXPECT_EQ(o.row(10).substr(78), "**");
    EXPECT_EQ(o.row(11), "**");
    EXPECT_EQ(o.attr(11, 1), 0x1C);
    EXPECT_EQ(o.cursor_row, 24);
    EXPECT_EQ(o.cursor_col, 79);
}

TEST(BiosVideo, WriteStringAndScrollDrawWhatAPcBiosDraws) {
    // 13h in both forms: along the row, wrapping at the last column, with
    // the teletype's controls; the cursor after the text or left where it
    // was. 06h on part of the width and on whole rows, the freed rows blank
    // in the colour asked.
    const auto write_string = [](uint8_t mode, int row, int col, const std::string& text, uint8_t attr) {
        pc::Regs r;
        r.ax.set_h(0x13);
        r.ax.set_l(mode);
        r.bx.set_l(attr);
        r.cx.x = static_cast<uint16_t>((mode & 0x02) ? text.size() / 2 : text.size());
        r.dx.set_h(static_cast<uint8_t>(row));
        r.dx.set_l(static_cast<uint8_t>(col));
        r.ptr = const_cast<char*>(text.data());
        pc::intr(0x10, r);
    };
    const auto scroll = [](int top, int left, int bottom, int right, uint8_t lines, uint8_t attr) {
        pc::Regs r;
        r.ax.set_h(0x06);
        r.ax.set_l(lines);
        r.bx.set_h(attr);
        r.cx.set_h(static_cast<uint8_t>(top));
        r.cx.set_l(static_cast<uint8_t>(left));
        r.dx.set_h(static_cast<uint8_t>(bottom));
        r.dx.set_l(static_cast<uint8_t>(right));
        pc::intr(0x10, r);
    };
    Scenario s;
    s.body = [&] {
        write_string(0x01, 5, 77, "abc\rd", 0x1E);
        check("cursor after plain text", bios(0x03).dx.x, 0x0601);
        write_string(0x03, 8, 78, std::string("x\x21y\x32\n\x00z\x43", 8), 0);
        check("cursor after cells", bios(0x03).dx.x, 0x0A01);
        set_cursor(20, 5);
        write_string(0x00, 3, 0, "kept", 0x07);
        check("cursor left where it was", bios(0x03).dx.x, 0x1405);
        for (int row = 12; row <= 16; ++row) write_string(0x00, row, 0, std::string(30, static_cast<char>('A' + row - 12)), 0x07);
        scroll(12, 10, 14, 19, 1, 0x5A);
        scroll(15, 0, 16, 79, 1, 0x6B);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.row(5).substr(77), "abc");
    EXPECT_EQ(o.attr(5, 79), 0x1E);
    EXPECT_EQ(o.row(6), "d");
    EXPECT_EQ(o.row(8).substr(78), "xy");
    EXPECT_EQ(o.attr(8, 78), 0x21);
    EXPECT_EQ(o.attr(8, 79), 0x32);
    EXPECT_EQ(o.row(9), "");
    EXPECT_EQ(o.row(10), "z");
    EXPECT_EQ(o.attr(10, 0), 0x43);
    EXPECT_EQ(o.row(3), "kept");
    EXPECT_EQ(o.row(12), std::string(10, 'A') + std::string(10, 'B') + std::string(10, 'A'));
    EXPECT_EQ(o.row(13), std::string(10, 'B') + std::string(10, 'C') + std::string(10, 'B'));
    EXPECT_EQ(o.row(14), std::string(10, 'C') + std::string(10, ' ') + std::string(10, 'C'));
    EXPECT_EQ(o.attr(14, 10), 0x5A);
    EXPECT_EQ(o.attr(14, 9), 0x07);
    EXPECT_EQ(o.row(15), std::string(30, 'E'));
    EXPECT_EQ(o.row(16), "");
    EXPECT_EQ(o.attr(16, 0), 0x6B);
    EXPECT_EQ(o.attr(16, 79), 0x6B);
}

TEST(BiosKeyboard, WaitingForAKeyHaltsUntilItArrives) {
    Scenario s;
    s.script.keys = {{700'000'000ull, 0x2D00}, {700'000'000ull, 0x1E61}};
    s.body = [] {
        // 01h polled in a loop: the busy poll is noticed and halted, so
        // after the first few hundred polls the loop spins only a few times per
        // timer tick.
        long polls = 0;
        pc::Regs r;
        do {
            r = {};
            r.ax.set_h(0x01);
            pc::intr(0x16, r);
            ++polls;
        } while (r.flags & pc::flag::zero);
        check_between("polls: 13 ticks to 700 ms", polls, 0L, 512L + 16 * 14 - 1);
        check_between("ms when the key is seen: within a tick of it", pc::machine().now_ns() / 1000000,
                      uint64_t{700}, uint64_t{700 + 54});
        check("01h: the key", r.ax.x, 0x2D00);
        // 01h does not take the key; 00h does, and then waits for the next.
        r = {};
        pc::intr(0x16, r);
        check("00h: the first key", r.ax.x, 0x2D00);
        r = {};
        pc::intr(0x16, r);
        check("00h: the second key", r.ax.x, 0x1E61);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(BiosTimeOfDay, TicksCountFromMidnightAndStartAgainThere) {
    // Booted at 23:59:59: 86399 s after midnight is tick 1573024 of the
    // day's 1573040. The count moves with every timer tick, a loop that only
    // reads it waits, and at midnight it starts again from 0 with AL saying
    // so once.
    Scenario s;
    s.machine.start = "2026-12-22 23:59:59";
    s.body = [] {
        auto read = [] {
            pc::Regs r;
            r.ax.set_h(0x00);
            pc::intr(0x1A, r);
            return r;
        };
        pc::Regs r = read();
        check("CX:DX at boot", (uint32_t{r.cx.x} << 16) | r.dx.x, 1573024u);
        check("AL at boot", r.ax.l(), 0);
        long polls = 0;
        while (pc::read_ticks() < 1573034) ++polls;
        check_between("polls for ten ticks", polls, 0L, 512L + 16 * 11);
        check("ms at tick 10", pc::machine().now_ns() / 1000000, pc::tick_time_ns(10) / 1000000);
        pc::delay(1000);
        r = read();
        check("CX:DX after midnight", (uint32_t{r.cx.x} << 16) | r.dx.x, pc::bios_ticks() - 16);
        check("AL: midnight has passed", r.ax.l(), 1);
        check("AL read again", read().ax.l(), 0);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

namespace {
long breaks_seen = 0;
void counting_break(pc::Regs&) { ++breaks_seen; }
}  // namespace

TEST(DosBreak, CtrlCTypedReachesInt23AtTheNextCharacterCall) {
    Scenario s;
    s.body = [] {
        pc::setvect(0x23, counting_break);
        pc::machine().keyboard().buffer.push_back(0x2E03);
        bios(0x0E, 'v');  // the BIOS does not look
        check("breaks seen before a DOS call", breaks_seen, 0);
        console_puts("go");  // DOS does, then carries on
        check("breaks seen after it", breaks_seen, 1);
        check("keys left", pc::machine().keyboard().buffer.size(), 0);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.row(0), "vgo");
}

// The sysop's Ctrl-Break and the host's SIGINT reach the program's own
// handler at once, however it waits, and never DOS's own, which would end it
// without its close: they wait for the program's.
TEST(DosBreak, CtrlBreakAndHostInterruptReachTheProgramsHandlerAtOnce) {
    for (const bool host : {false, true}) {
        SCOPED_TRACE(host ? "SIGINT" : "Ctrl-Break");
        Scenario s;
        s.body = [host] {
            if (host)
                std::raise(SIGINT);
            else
                pc::machine().ctrl_break();
            bios(0x0E, 'v');
            check("breaks seen while DOS has the vector", breaks_seen, 0);
            pc::setvect(0x23, counting_break);
            bios(0x0E, 'w');
            check("breaks seen once the program has it", breaks_seen, 1);
            console_puts("go");
            check("breaks seen after a DOS call", breaks_seen, 1);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.row(0), "vwgo");
    }
}

TEST(DosBreak, DefaultHandlerEndsTheProgramVisibly) {
    Scenario s;
    s.expected_exit = 1;
    s.body = [] {
        pc::machine().keyboard().buffer.push_back(0x2E03);
        console_puts("never");
    };
    const auto o = run(s);
    EXPECT_EQ(o.row(0), "^C");
}
