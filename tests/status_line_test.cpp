// The sysop's status line on the local screen's two bottom rows: the caller
// page cell by cell for each kind of drop file, the key list and the port
// status, the sysop-next flag, the blank rows, and the cursor and colour
// put back after every drawing. Nothing of it reaches the caller.
#include <gtest/gtest.h>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/fixtures/key_words.h"
#include "tests/runner.h"

using fixtures::Record;
using scenario::check;
using scenario::Observed;
using scenario::run;
using scenario::Scenario;
namespace key = fixtures::key;

namespace {

// A PCBOARD.SYS call on COM1 (newer layout) for node 1 at 2400 bps with error
// correction, JOHN DOE on since 13:58, the local display on, printer, page
// bell and caller alarm flags and sysop-next letter as given; the USERS file
// puts him in DALLAS with security 110.
Record john_doe(const std::string& flags = " 0 0 0", char sysop_next = ' ') {
    Record r = fixtures::pcboard_newer();
    r.put(0, "-1").put(2, flags).byte(8, sysop_next).put(9, "-1").put(13, "2400 ").put(18, "2400 ").word(23, 2);
    r.put(25, "JOHN           ").put(56, "13:58").put(84, "JOHN DOE                 ").byte(111, 1).put(125, "1");
    return r;
}

std::string dallas_users() {
    Record sysop(400), john(400);
    sysop.put(0, "SYSOP");
    john.put(0, "JOHN DOE").put(25, "DALLAS").byte(107, 110);
    return sysop.bytes + john.bytes;
}

struct Call {
    std::string dropfile = "PCBOARD.SYS";  // its name in the working directory
    std::string contents;
    flag_t usersfile = 0;
    bool remote = true;
};

// Opens the door on the call at 14:05 and runs `then`.
Scenario door(const Call& c, std::function<void()> then = {}) {
    Scenario s = c.remote ? fixtures::remote_call() : Scenario{};
    s.machine.start = "2026-12-22 14:05:00";
    s.files[c.dropfile] = c.contents;
    s.files["USERS"] = dallas_users();
    const std::string name = c.dropfile;
    const flag_t usersfile = c.usersfile;
    s.body = [name, usersfile, then] {
        static char path[64], users[] = "USERS", none[] = "";
        std::snprintf(path, sizeof path, "%s", name.c_str());
        USERSFILE = usersfile;
        open_door(path, users, none);
        if (then) then();
    };
    return s;
}

// The first status row as the caller page lays it out: node in column 1, a
// blank, the caller text padded to column 68, then the clock, a blank, the
// logon time and a blank in columns 69 to 80.
std::string first_row(const std::string& node, const std::string& text, const std::string& logon) {
    std::string row = node.empty() ? "" : node + " ";
    row += text;
    row.resize(68, ' ');
    return row + "14:05 " + logon;  // the trailing blank is trimmed by row()
}

// The second row: date, the security part and flags, padded to column 45,
// "ALT-H=Help" in 46-55, and the program's name ending in column 79.
std::string second_row(const std::string& security_and_flags) {
    std::string row = "12/22/26" + security_and_flags;
    row.resize(45, ' ');
    row += "ALT-H=Help";
    row.resize(79 - std::string(progname).size(), ' ');
    return row + progname;
}

// Attributes of columns [from, to) of a row, one byte each.
std::string attrs(const Observed& o, int row, int from, int to) {
    std::string a;
    for (int col = from; col < to; ++col) a += static_cast<char>(o.attr(row, col));
    return a;
}

}  // namespace

TEST(StatusLine, CallerPageCellByCell) {
    auto older = fixtures::pcboard_older();  // node blank, 2400, MARY ANN JONES since 01:00
    std::vector<std::string> gap = fixtures::door_sys_lines();
    gap[0] = "COM1:";
    gap[3] = "4";  // node
    gap[6] = "Y", gap[7] = "Y", gap[8] = "Y";  // printer, page bell, caller alarm: never shown
    std::vector<std::string> door32 = fixtures::door32_lines();
    door32[7] = "300";  // past the byte of the USERS record's security
    struct Case {
        const char* what;
        Call call;
        std::string row23, row24;
        uint8_t node_attr;
    };
    const Case cases[] = {
        {"JOHN DOE of DALLAS, with the USERS record",
         {"PCBOARD.SYS", john_doe().bytes, 1},
         first_row("1", "(2400E) JOHN DOE - DALLAS", "13:58"),
         second_row("  Sec=110          "),
         0x0B},
        {"no USERS record: no security, no city",
         {"PCBOARD.SYS", john_doe("-1 0 0").bytes, 0},
         first_row("1", "(2400E) JOHN DOE - ", "13:58"),
         second_row("          (P)"),
         0x0B},
        {"alarm and printer on, page bell off",
         {"PCBOARD.SYS", john_doe("-1 0-1").bytes, 1},
         first_row("1", "(2400E) JOHN DOE - DALLAS", "13:58"),
         second_row("  Sec=110          (A)(P)"),
         0x0B},
        {"a local call shows no error correction",
         {"PCBOARD.SYS", john_doe(" 0-1-1").put(18, "Local").bytes, 1, false},
         first_row("1", "(Local) JOHN DOE - DALLAS", "13:58"),
         second_row("  Sec=110          (A)(B)"),
         0x0B},
        {"older layout: never a security, the node in black on white",
         {"PCBOARD.SYS", older.put(0, "-1-1-1-1").byte(8, ' ').word(70, 2).bytes, 1},
         first_row(" ", "(2400E) MARY ANN - ", "01:00"),
         second_row("          (A)(B)(P)"),
         0x70},
        {"DOOR.SYS: the file's security, no board flags",
         {"DOOR.SYS", fixtures::crlf(gap)},
         first_row("4", "(19200E) JOHN Q SMITH - SPRINGFIELD, IL", "14:05"),
         second_row("  Sec=110          "),
         0x0B},
        {"DOOR32.SYS: the file's security as written, no city, no board flags",
         {"DOOR32.SYS", fixtures::crlf(door32)},
         first_row("3", "(38400) JOHN Q SMITH - ", "14:05"),
         second_row("  Sec=300          "),
         0x0B},
    };
    for (const Case& c : cases) {
        Scenario s = door(c.call, [c] {
            check(std::string(c.what) + ": status_busy", status_busy, 0);
        });
        const Observed o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.what << "\n" << o.log;
        EXPECT_EQ(o.row(23), c.row23) << c.what;
        EXPECT_EQ(o.row(24), c.row24) << c.what;
        EXPECT_EQ(o.attr(23, 0), c.node_attr) << c.what;
        EXPECT_EQ(o.attr(23, 1), c.node_attr) << c.what << ": the blank after the node";
        EXPECT_EQ(attrs(o, 23, 2, 80), std::string(78, '\x70')) << c.what;
        EXPECT_EQ(attrs(o, 24, 0, 80), std::string(80, '\x70')) << c.what;
        EXPECT_EQ(o.caller.find("ALT-H"), std::string::npos) << c.what;
    }
}

namespace {

// From inside a body: a row of the local screen, trailing blanks removed.
std::string screen_row(int row) {
    const pc::Screen& s = pc::machine().screen();
    std::string text;
    for (int col = 0; col < pc::Screen::cols; ++col) text += static_cast<char>(s.at(row, col).ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string padded(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

}  // namespace

TEST(StatusLine, AltHStepsKeyListPortStatusAndBackToTheCallerPage) {
    const std::string keys1 = "1  Alt ->  N=Next X=DOS H=Com port status";
    const std::string keys2 = "   F3=Print F4=PageBell F5=Shell F7=CallAlarm F8=Exit Door F9=Toggle Screen";
    struct Case {
        const char* what;
        Call call;
        bool fifos;
        std::string uart;
    };
    const Case cases[] = {
        {"a 16550A with FIFOs", {"PCBOARD.SYS", john_doe().bytes, 1}, true, "16550A FIFO enabled"},
        {"an 8250", {"PCBOARD.SYS", john_doe().bytes, 1}, false, "8250/16450"},
        {"a local call", {"PCBOARD.SYS", john_doe().put(18, "Local").bytes, 1, false}, true, "N/A"},
    };
    for (const Case& c : cases) {
        Scenario s = door(c.call, [c, keys1, keys2] {
            const std::string caller_row = screen_row(23);
            check("Alt-H handled", sysop_key(key::alt_h), 1);
            check("key list, row 24", screen_row(23), keys1);
            check("key list, row 25", screen_row(24), keys2);
            check("key list page", status_page, 2);
            sysop_key(key::alt_h);
            const std::string carrier = std::string(baud_rate);
            check("port status, row 24", screen_row(23),
                  padded("1  DTE Baud: " + std::string(bps_open), 19) + " ErrCorr: " +
                      (error_connection ? "Yes" : "No"));
            check("port status, row 25", screen_row(24), padded("   Carrier : " + carrier, 19) + " Uart   : " + c.uart);
            sysop_key(key::alt_h);
            check("back to the caller page", screen_row(23), caller_row);
            check("page stored as 1", status_page, 1);
        });
        s.machine.uart_16550 = c.fifos;
        const Observed o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.what << "\n" << o.log;
        EXPECT_EQ(o.caller.find("Alt"), std::string::npos) << c.what;
    }
}

// Long node numbers and six-digit speeds: each text of the port page is
// there whole, the second column (column 20 where everything fits) moves
// right only as far as the longer first text needs, and both rows keep it.
TEST(StatusLine, ThePortPageCutsAndOverwritesNothing) {
    struct Case {
        std::string node, carrier, dte;
        size_t second_column;  // counted from 0
    };
    const Case cases[] = {
        {"1", "2400", "115200", 19},
        {"12", "2400", "115200", 20},
        {"123", "115200", "115200", 21},
        {"1000", "115200", "38400", 21},
        {"65535", "115200", "115200", 23},
        {"65535", "115200", "2400", 21},
        {"9", "115200", "9600", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + c.node + ", carrier " + c.carrier + ", DTE " + c.dte);
        std::vector<std::string> gap = fixtures::door_sys_lines();
        gap[0] = "COM1:", gap[1] = c.carrier, gap[3] = c.node, gap[4] = c.dte;
        Scenario s = door({"DOOR.SYS", fixtures::crlf(gap)}, [c] {
            sysop_key(key::alt_h);
            sysop_key(key::alt_h);
            check("port status, row 24", screen_row(23),
                  padded(c.node + "  DTE Baud: " + c.dte, c.second_column) + " ErrCorr: Yes");
            check("port status, row 25", screen_row(24),
                  padded("   Carrier : " + c.carrier, c.second_column) + " Uart   : 16550A FIFO enabled");
        });
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

// With the caller's terminal known as well (a telnet client's window and
// type), the terminal's texts move right of the UART's where the port
// column has moved, and the type is cut at column 79.
TEST(StatusLine, ThePortPagesTerminalTextsFollowAMovedPortColumn) {
    using namespace std::string_literals;
    fixtures::SocketPair line;
    const std::string answers = "\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x28\xff\xf0"  // NAWS 100x40
                                "\xff\xfb\x18\xff\xfa\x18\x00SYNCTERM-WITH-A-LONG-NAME\xff\xf0"s;
    ASSERT_EQ(write(line.caller, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    std::vector<std::string> gap = fixtures::door_sys_lines();
    gap[0] = "COM1:", gap[1] = "115200", gap[3] = "65535", gap[4] = "115200";
    Scenario s;
    s.machine.line = "telnet:fd:" + std::to_string(line.door);
    s.machine.log_ports = false;
    s.files["DOOR.SYS"] = fixtures::crlf(gap);
    s.body = [] {
        static char none[] = "";
        open_door(fixtures::path("DOOR.SYS"), none, none);
        pc::delay(10);
        next_status_page();
        next_status_page();
    };
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_EQ(o.row(23), padded("65535  DTE Baud: 115200", 23) + " ErrCorr: Yes" + padded("", 17) +
                             " Screen : 100x40 CP437");
    EXPECT_EQ(o.row(24), padded("   Carrier : 115200", 23) + " Uart   : 16550A FIFO enabled " +
                             " Term   : SYNCTERM-WITH-A-");
}

TEST(StatusLine, SysopNextLetterBlinksAndAltNAltXSetItInTheImage) {
    Scenario s = door({"PCBOARD.SYS", john_doe(" 0 0 0", 'N').bytes, 1}, [] {
        const pc::Screen& screen = pc::machine().screen();
        const auto flag_cell = [&screen] { return screen.at(23, 73); };
        check("N shown", flag_cell().ch, 'N');
        check("N blinks", flag_cell().attr, 0xF0);
        check("Alt-N handled", sysop_key(key::alt_n), 1);
        check("Alt-N on N: blank on screen", flag_cell().ch, ' ');
        check("blank not blinking", flag_cell().attr, 0x70);
        check("Alt-N on N: blank stored", dropfile_image[8], ' ');
        sysop_key(key::alt_n);
        check("Alt-N again: N stored", dropfile_image[8], 'N');
        check("Alt-N again: N shown", flag_cell().ch, 'N');
        sysop_key(key::alt_x);
        check("Alt-X on N: X stored", dropfile_image[8], 'X');
        check("Alt-X on N: X blinks", flag_cell().attr, 0xF0);
        check("the caller record's copy is left", std::string(sysop_next), "N");
        check("the clock is still there", screen_row(23).substr(68, 5), "14:05");
        close_door();
    });
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_EQ(o.files.at("PCBOARD.SYS")[8], 'X');
}

TEST(StatusLine, LineFormatFilesNeitherShowNorStoreTheSysopNextLetter) {
    std::vector<std::string> gap = fixtures::door_sys_lines();
    gap[0] = "COM1:";
    Scenario s = door({"DOOR.SYS", fixtures::crlf(gap)}, [] {
        dropfile_image[8] = 'N';
        refresh_status();
        check("column 74 blank", pc::machine().screen().at(23, 73).ch, ' ');
        check("Alt-N not handled", sysop_key(key::alt_n), 0);
        check("Alt-X not handled", sysop_key(key::alt_x), 0);
        choose_sysop_next(1);
        check("nothing stored", dropfile_image[8], 'N');
        check("still blank", pc::machine().screen().at(23, 73).ch, ' ');
    });
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
}

TEST(StatusLine, NothingIsDrawnWhileTheDisplayIsOff) {
    Scenario s = door({"PCBOARD.SYS", john_doe().bytes, 1}, [] {
        pc::Screen& screen = pc::machine().screen();
        const std::string row23 = screen_row(23);
        display = 0;
        screen.put(24, 0, pc::Cell{'Z', 0x07});
        status_refresh = 1;
        refresh_status();
        check("refresh clears the request", status_refresh, 0);
        status_refresh = 1;
        clear_status();
        next_status_page();
        choose_sysop_next(0);
        check("clear leaves the request", status_refresh, 1);
        check("no page step", status_page, 1);
        check("row 24 as it was", screen_row(23), row23);
        check("row 25 as it was", screen.at(24, 0).ch, 'Z');
        check("nothing stored", dropfile_image[8], ' ');
    });
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
}

TEST(StatusLine, CursorAndColourComeBackAfterEveryDrawing) {
    struct Case {
        const char* what;
        int16_t row, col, attr;
        uint8_t console_attr;  // what the console driver then draws in
    };
    const Case cases[] = {
        {"top left, colour 14", 1, 1, 14, 0x0E},
        {"mid screen, colour 7", 12, 40, 7, 0x07},
        {"an attribute no colour number names", 22, 80, 0x9E, 0x9E},
    };
    for (const Case& c : cases) {
        Scenario s = door({"PCBOARD.SYS", john_doe(" 0 0 0", 'N').bytes, 1}, [c] {
            for (const auto& [step, draw] : std::vector<std::pair<std::string, std::function<void()>>>{
                     {"refresh", [] { refresh_status(); }},
                     {"clear", [] { clear_status(); }},
                     {"Alt-H", [] { sysop_key(key::alt_h); }},
                     {"Alt-N", [] { sysop_key(key::alt_n); }},
                 }) {
                place_cursor(c.row, c.col);
                set_text_attr(c.attr);
                draw();
                check(step + ": row", cursor_row(), c.row);
                check(step + ": column", cursor_col(), c.col);
                check(step + ": attribute", get_text_attr(), c.attr);
                check(step + ": window", window_bottom, 22);
            }
            place_cursor(c.row, c.col);
            console_puts("Q");
        });
        const Observed o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.what << "\n" << o.log;
        EXPECT_EQ(o.attr(c.row - 1, c.col - 1), c.console_attr) << c.what;
        EXPECT_EQ(o.rows.at(static_cast<size_t>(c.row - 1))[static_cast<size_t>(c.col - 1)], 'Q') << c.what;
    }
}

TEST(StatusLine, TheWatchdogsMinuteMarkRedrawsTheClockWhileTheDoorWaits) {
    // No input for a counted minute (1121 ticks, 61.57 s): the watchdog asks
    // for a refresh and the waiting loop draws the caller page anew.
    Call call{"PCBOARD.SYS", john_doe().bytes, 1};
    Scenario s = door(call, [] {
        check("14:05 at open", screen_row(23).substr(68, 5), "14:05");
        check("the caller's key", wait_keypress(), 'k');
        check("redrawn at the minute mark", screen_row(23).substr(68, 5), "14:06");
        check("request taken", status_refresh, 0);
    });
    s.script.line = {fixtures::caller_sends(fixtures::tick_time(1200), "k")};
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
}
