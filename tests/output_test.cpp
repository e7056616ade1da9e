// Output to the caller and the local screen: what each operation sends on
// the simulated line and draws locally, as display, graphics, carrier_lost
// and DUMP_USER allow.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/caller_line.h"
#include "tests/runner.h"
#include "tests/screen_fixture.h"

using scenario::check;
using scenario::run;
using scenario::Scenario;
using namespace screen_fixture;
using fixtures::remote_call;

namespace {

// Opens the remote call; open_comm also puts the window hooks on the vectors.
void open_line() {
    // The call is marked as remote and given its port before open_comm runs, so the line is opened
    // with both already in place.
    local = 0;
    port = 1;
    open_comm(1);
}

// Lets the transmit queue drain to the caller.
void close_line() { close_comm(); }

}  // namespace

TEST(CallerOutput, EachOperationReachesCallerAndScreenAsItsSwitchesSay) {
    // The operations also check answers, attributes and cursor positions from inside the scenario,
    // since those are gone once the run is over.
    struct Case {
        const char* name;
        // For s_puts, display has to be exactly 1 to draw locally: the case with 2 leaves the
        // screen as blank as the one with 0.
        flag_t display, graphics, carrier_lost;
        std::function<void()> op;
        // The switches do not act alike. With display at 0, s_puts still sends to the caller while
        // s_putc sends nothing. s_putc also takes just the low byte of its argument: 0x15A goes
        // out as 5Ah, "Z".
        std::string caller;  // bytes the caller gets
        // Holds what is left after any erasing. back_space(2) on "abc" leaves "a", while counts of
        // 0 and -3 change nothing. clear_eol from column 2 also leaves "a", but with graphics off
        // it erases neither side.
        std::string local;   // row 0 of the local screen afterwards
    };
    const Case cases[] = {
        {"s_puts", 1, 0, 0, [] { s_puts("Hi\x1b[1m"); }, "Hi\x1b[1m", "Hi\x1b[1m"},
        {"s_puts, display off", 0, 0, 0, [] { s_puts("Hi"); }, "Hi", ""},
        {"s_puts, display 2", 2, 0, 0, [] { s_puts("Hi"); }, "Hi", ""},
        {"s_puts, carrier lost", 1, 0, 1, [] { s_puts("Hi"); }, "", "Hi"},
        {"s_putstd", 1, 1, 0, [] { s_putstd("\x1b[1;31mRed"); }, "\x1b[1;31mRed", "Red"},
        {"s_putstd, display off", 0, 1, 0, [] { s_putstd("\x1b[1;31mRed"); }, "\x1b[1;31mRed", ""},
        {"s_putsn", 1, 1, 0, [] { s_putsn("Local"); }, "", "Local"},
        {"s_putsn, display off", 0, 1, 0, [] { s_putsn("Local"); }, "", ""},
        {"s_putc", 1, 0, 0, [] { s_putc(0x15A); }, "Z", "Z"},
        {"s_putc, display off", 0, 0, 0, [] { s_putc('Z'); }, "", ""},
        {"s_putv", 1, 0, 0, [] { check("s_putv's answer", s_putv("one ", "two ", "three", nullptr), 0); },
         "one two three", "one two three"},
        {"s_printf", 1, 0, 0, [] { check("s_printf's answer", s_printf("%s=%03d%%", "n", 7), 6); }, "n=007%",
         "n=007%"},
        {"s_printf, display off", 0, 0, 0, [] { s_printf("%d", 42); }, "42", ""},
        {"s_printf, carrier lost", 1, 0, 1, [] { s_printf("%d", 42); }, "", "42"},
        {"s_printf, a NUL left out", 1, 0, 0, [] { check("s_printf's answer", s_printf("a%cb", 0), 3); }, "ab",
         "ab"},
        {"transmit_data", 1, 1, 0, [] { transmit_data("wire"); }, "wire", ""},
        {"transmit_data, carrier lost", 1, 1, 1, [] { transmit_data("wire"); }, "", ""},
        {"back_space", 1, 0, 0, [] { s_puts("abc"); back_space(2); }, "abc\b \b\b \b", "a"},
        {"back_space of 0 and -3", 1, 0, 0, [] { s_puts("abc"); back_space(0); back_space(-3); }, "abc", "abc"},
        {"clear_eol", 1, 1, 0, [] { s_putsn("abc"); place_cursor(1, 2); clear_eol(); }, "\x1b[K", "a"},
        {"clear_eol, plain caller", 1, 0, 0, [] { s_putsn("abc"); place_cursor(1, 2); clear_eol(); }, "", "abc"},
        {"pos_cursor", 1, 1, 0, [] { pos_cursor(5, 10); s_putsn("*"); check("cursor_row", cursor_row(), 5); },
         "\x1b[5;10H", ""},
        {"pos_cursor, bottom right", 1, 1, 0, [] { pos_cursor(25, 80); }, "\x1b[25;80H", ""},
        {"pos_cursor, out of bounds", 1, 1, 0, [] { pos_cursor(0, 5); pos_cursor(26, 1); pos_cursor(1, 81); pos_cursor(-1, -1); },
         "", ""},
        {"pos_cursor, plain caller", 1, 0, 0, [] { pos_cursor(5, 10); }, "", ""},
        {"clear_row", 1, 1, 0, [] { clear_row(3); }, "\x1b[3;1H\x1b[K", ""},
        {"clear_row, plain caller", 1, 0, 0, [] { clear_row(3); }, "", ""},
        {"color 0", 1, 1, 0, [] { color(0); check("text_attr", text_attr, 0x00); }, "\x1b[0m", ""},
        {"color 1", 1, 1, 0, [] { color(1); check("text_attr", text_attr, 0x01); }, "\x1b[34;40;40m", ""},
        {"color 17", 1, 1, 0, [] { color(17); check("text_attr", text_attr, 0x11); }, "\x1b[0;31;47m", ""},
        {"color 18", 1, 1, 0, [] { color(18); check("text_attr", text_attr, 0x07); }, "\x1b[0;37;40m", ""},
        {"color -1", 1, 1, 0, [] { color(-1); check("text_attr", text_attr, 0x07); }, "\x1b[0;37;40m", ""},
        {"color, plain caller", 1, 0, 0, [] { color(12); check("text_attr", text_attr, 0x07); }, "", ""},
        {"color, display off", 0, 1, 0, [] { color(14); check("text_attr", text_attr, 0x0E); }, "\x1b[1;33;40m", ""},
        {"local_puts, display off", 0, 0, 0, [] { local_puts("sysop"); }, "", "sysop"},
        {"local_putc, display off", 0, 0, 0, [] { local_putc('s'); }, "", "s"},
        {"console_puts, display off", 0, 0, 0, [] { console_puts("\x1b[1mBold"); }, "", "Bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call();
        s.body = [&c] {
            // The line is opened before the switches are set, so the operation runs under exactly
            // the values of its case.
            open_line();
            display = c.display;
            graphics = c.graphics;
            carrier_lost = c.carrier_lost;
            c.op();
            // Cleared so that the close drains the queue as on a live line. Bytes an operation had
            // wrongly queued while carrier_lost was set would then reach the caller and fail the
            // case.
            carrier_lost = 0;
            close_line();
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.caller, c.caller);
        EXPECT_EQ(o.row(0), c.local);
        // The table describes row 0 only. pos_cursor counts from 1 and the observed rows from 0,
        // so (5, 10) puts the star in row 4 after nine blanks.
        if (std::string(c.name) == "pos_cursor") {
            EXPECT_EQ(o.row(4), "         *");
        }
        // The caller is sent row 25 as asked, but the local cursor stops at row 22 counted from 0,
        // the window's last.
        if (std::string(c.name) == "pos_cursor, bottom right") {
            EXPECT_EQ(o.cursor_row, 22);  // held above the status rows
            EXPECT_EQ(o.cursor_col, 79);
        }
    }
}

TEST(CallerOutput, FormattedOutputLongerThanTheKitsBuffersIsSentWholeOrNotAtAll) {
    // On a slow line, far more than the transmit queue holds: the text of a
    // conversion, a field width, and both together past the piece that needs
    // no memory of its own.
    const std::string text = [] {
        std::string t;
        // Numbered pieces make a lost, repeated or swapped stretch visible. The loop stops at the
        // first length of 10000 or more, which is 10002; the two angle brackets make the answer
        // 10004.
        for (int i = 0; t.size() < 10000; ++i) t += "[" + std::to_string(i) + "]";
        return t;
    }();
    struct Case {
        const char* name;
        // Fixes where memory is first needed. 255 characters and their NUL make 256 bytes, and
        // they succeed with requests of 256 refused, so none was made. One character more asks for
        // 257, and refusing that gives -1 and sends nothing.
        std::vector<uint32_t> refused;  // memory requests the machine refuses
        std::function<int()> op;
        // The count of characters produced, with padding included: a width of 6000 and the bar
        // make 6001.
        int answer;
        std::string caller;
    };
    const Case cases[] = {
        {"a long %s", {}, [&text] { return s_printf("<%s>", text.c_str()); }, static_cast<int>(text.size() + 2),
         "<" + text + ">"},
        {"a width past any buffer", {}, [] { return s_printf("%*d|", 6000, 7); }, 6001, std::string(5999, ' ') + "7|"},
        {"255 bytes need no memory", {256}, [] { return s_printf("%255d", 1); }, 255, std::string(254, ' ') + "1"},
        {"the memory for 256 refused", {257}, [] { return s_printf("%256d", 1); }, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.bps = 2400});
        s.machine.fail_alloc_sizes = c.refused;
        s.body = [&c] {
            open_line();
            display = 1;
            check("s_printf's answer", c.op(), c.answer);
            // The close waits for the queue to empty, so the caller's text is complete when it is
            // compared.
            close_line();
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.caller, c.caller);
    }
}

TEST(CallerOutput, NewlineCountsLinesEvenWithoutAModem) {
    Scenario s;
    s.body = [] {
        // No line is opened in this test, so the counting cannot depend on anything having been
        // sent.
        local = 1;
        display = 1;
        // The counter's starting value is not assumed; only the difference is checked.
        const uint16_t before = linenum;
        newline();
        newline();
        check("lines counted", linenum - before, 2);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.cursor_row, 2);
    EXPECT_EQ(o.caller, "");
}

TEST(CallerOutput, ClearScreenFollowsGraphicsAndStopsForADroppedCaller) {
    struct Case {
        const char* name;
        flag_t display, graphics, dump;
        // An ANSI caller gets the erase sequence, a plain one a form feed, and one being dropped
        // nothing at all.
        std::string caller;
        // display matters just for the ANSI caller: off, it leaves the local screen alone, while
        // the plain caller's form feed clears it either way.
        bool cleared;
    };
    const Case cases[] = {
        {"ANSI caller", 1, 1, 0, "\x1b[2J", true},
        {"ANSI caller, display off", 0, 1, 0, "\x1b[2J", false},
        {"plain caller", 1, 0, 0, "\x0c", true},
        {"plain caller, display off", 0, 0, 0, "\x0c", true},
        {"dropped caller", 1, 1, 1, "", false},
    };
    for (const Case& c : cases) {
        Scenario s = remote_call();
        s.body = [c] {
            open_line();
            // Fills the rows with known text, since a clear on an empty screen could not be told
            // from no clear.
            label_rows();
            display = c.display;
            graphics = c.graphics;
            DUMP_USER = c.dump;
            clr_screen();
            // Reset before the close for the same reason as carrier_lost above: anything queued
            // for a dropped caller would now come out.
            DUMP_USER = 0;
            close_line();
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, c.caller) << c.name;
        // Row 10 stands for the window's inside; the next two checks cover the rows below the
        // window.
        EXPECT_EQ(o.row(10), c.cleared ? "" : label(10)) << c.name;
        // The console driver's clear is held to the window.
        EXPECT_EQ(o.row(23), label(23)) << c.name;
        EXPECT_EQ(o.row(24), label(24)) << c.name;
    }
}

TEST(CallerOutput, BiosPathWrapsAtColumn80AndLeavesHighCharactersTheCellsColour) {
    Scenario s;
    s.body = [] {
        install_hooks();
        display = 1;
        set_text_attr(0x1F);
        // An 80-column line on the window's bottom row scrolls the window.
        place_cursor(23, 1);
        s_putsn(std::string(80, 'y').c_str());
        // The eightieth character moves the cursor past the bottom row, so the window scrolls by
        // one and the cursor stays on row 23. The text therefore ends up one row higher, at index
        // 21.
        check("cursor_row after a line on the window's bottom row", cursor_row(), 23);
        place_cursor(1, 1);
        s_putsn(std::string(80, 'x').c_str());
        s_putsn("\r\n");
        // Filling row 1 already wraps to row 2, and CR LF then moves on to row 3. This leaves the
        // blank row that is checked at index 1.
        check("cursor_row after a line and CR LF", cursor_row(), 3);
        // Bytes 80h-FFh and controls go the teletype way in the cell's own
        // colour; an escape shows as a glyph.
        pc::machine().screen().put(5, 0, pc::Cell{' ', 0x4E});
        place_cursor(6, 1);
        local_putc(0xB0);
        local_puts("A\x1b[2J");
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.row(0), std::string(80, 'x'));
    EXPECT_EQ(o.row(1), "");
    EXPECT_EQ(o.attr(0, 79), 0x1F);
    EXPECT_EQ(o.row(21), std::string(80, 'y'));
    EXPECT_EQ(o.row(22), "");
    // The literal is split because a hex escape takes as many hex digits as follow, and the "A"
    // would be read as part of it.
    EXPECT_EQ(o.row(5), "\xB0" "A\x1b[2J");
    // The high character kept the colour its cell had before, while the "A" after it was written
    // in the current one.
    EXPECT_EQ(o.attr(5, 0), 0x4E);
    EXPECT_EQ(o.attr(5, 1), 0x1F);
}
