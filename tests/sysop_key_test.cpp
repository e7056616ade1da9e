// The sysop's function keys per kind of drop file, the flags they write into
// the drop-file image, F9's screen, F8's logoff and the shell's messages
// and watchdog suspension on a door without a terminal.
#include <gtest/gtest.h>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/key_words.h"
#include "tests/runner.h"

using scenario::check;
using scenario::Observed;
using scenario::run;
using scenario::Scenario;

namespace {

namespace key = fixtures::key;

// pcboard is the fixed-offset file whose image holds the board's flags; the other three are
// line-format files, and the key table below gives them one shared expectation.
enum class Kind { pcboard, door_sys, callinfo, door32_sys };

struct Dropfile {
    const char* name;
    std::string contents;
};

// A local call with the display on and the printer, page-bell and caller
// alarm flags off.
Dropfile local_call(Kind kind) {
    switch (kind) {
        case Kind::pcboard: {
            auto r = fixtures::pcboard_newer();
            // The text at offset 0 is four two-character flags, "-1" for on and " 0" for off:
            // display at 0, printer at 2, page bell at 4, caller alarm at 6. Offset 125 gets 0
            // here, where remote_door writes 1 for COM1.
            r.put(0, "-1 0 0 0").put(18, "Local").put(125, "0");
            return {"PCBOARD.SYS", r.bytes};
        }
        case Kind::door_sys: {
            auto lines = fixtures::door_sys_lines();
            lines[0] = "COM0:";
            lines[5] = "Y", lines[6] = "N", lines[7] = "N", lines[8] = "N";
            return {"DOOR.SYS", fixtures::crlf(lines)};
        }
        case Kind::callinfo: {
            auto lines = fixtures::callinfo_lines();
            lines[1] = "5";  // local
            lines[29] = "COM0";
            return {"CALLINFO.BBS", fixtures::crlf(lines)};
        }
        case Kind::door32_sys: {
            auto lines = fixtures::door32_lines();
            lines[0] = "0";  // local
            return {"DOOR32.SYS", fixtures::crlf(lines)};
        }
    }
    // Each enumerator returns above. A new Kind without its own case would end here with a null
    // name, which door() cannot turn into a file name.
    return {};
}

Scenario door(const Dropfile& d, std::function<void()> then) {
    Scenario s;
    s.files[d.name] = d.contents;
    const std::string name = d.name;
    // The body runs later, inside run(), so it keeps its own copies of the name and of `then`.
    // open_door has to come first because the checks in `then` read the image it loads.
    s.body = [name, then] {
        static char path[64], none[] = "";
        std::snprintf(path, sizeof path, "%s", name.c_str());
        open_door(path, none, none);
        then();
    };
    return s;
}

// A remote PCBOARD.SYS call on COM1 with the caller connected; `then` runs
// once the door is open.
Scenario remote_door(fixtures::Line line, std::function<void()> then) {
    Scenario s = fixtures::remote_call(std::move(line));
    auto r = fixtures::pcboard_newer();
    r.put(125, "1");
    s.files["PCBOARD.SYS"] = r.bytes;
    s.body = [then] {
        static char path[] = "PCBOARD.SYS", none[] = "";
        open_door(path, none, none);
        then();
    };
    return s;
}

// Copies n raw bytes without looking for a terminator, so a door must be open and at + n must stay
// inside the image. image(0, 9) takes the four two-byte flags plus the sysop-next letter at offset
// 8.
std::string image(uint16_t at, uint16_t n) { return std::string(reinterpret_cast<char*>(dropfile_image) + at, n); }

}  // namespace

TEST(SysopKeys, EachKeyPerKindOfDropFile) {
    struct Case {
        const char* what;
        int16_t key;
        bool handled_pcboard, handled_line_format;
    };
    const Case cases[] = {
        {"F8", key::f8, true, true},         {"F9", key::f9, true, true},
        {"Alt-H", key::alt_h, true, true},   {"Alt-X", key::alt_x, true, false},
        {"Alt-N", key::alt_n, true, false},  {"F3", key::f3, true, false},
        {"F7", key::f7, true, false},        {"F4", key::f4, true, false},
        {"F1", key::f1, false, false},       {"F2", key::f2, false, false},
        {"F6", key::f6, false, false},       {"F10", key::f10, false, false},
        {"a letter's key word", 0x1E61, false, false},
    };
    for (Kind kind : {Kind::pcboard, Kind::door_sys, Kind::callinfo, Kind::door32_sys}) {
        const Dropfile d = local_call(kind);
        for (const Case& c : cases) {
            // Alt-X expects 1 on PCBOARD.SYS but 0 on DOOR.SYS, since line-format files do not
            // store the sysop-next letter; F9 expects 1 on all four.
            const bool expected = kind == Kind::pcboard ? c.handled_pcboard : c.handled_line_format;
            // Each pair of file and key opens its own door, 4 * 13 = 52 runs, because a key leaves
            // state behind: F8 sets the drop flag and F9 turns the display off.
            Scenario s = door(d, [c, expected, d] {
                const std::string before = image(0, 9);
                check(std::string(d.name) + " " + c.what, sysop_key(c.key), expected ? 1 : 0);
                // Only refused keys are held to an unchanged image; an accepted one may rewrite
                // it, as F3 does at offset 2.
                if (!expected) check(std::string(d.name) + " " + c.what + " leaves the image", image(0, 9), before);
            });
            const Observed o = run(s);
            EXPECT_EQ(o.exit_code, 0) << d.name << " " << c.what << "\n" << o.log;
        }
    }
}

TEST(SysopKeys, BoardFlagTogglesWriteTheImageAndShowOnTheCallerPage) {
    struct Case {
        const char* what;
        int16_t key;
        uint16_t offset;
        flag_t* flag;
        const char* shown;
    };
    const Case cases[] = {
        {"F3 printer", key::f3, 2, &printer, "(P)"},
        {"F4 page bell", key::f4, 4, &pagebell, "(B)"},
        {"F7 caller alarm", key::f7, 6, &callalarm, "(A)"},
    };
    for (const Case& c : cases) {
        Scenario s = door(local_call(Kind::pcboard), [c] {
            // Reads the bottom row straight from the screen's cells. No refresh is called between
            // key and check, so the key handler itself has to redraw the flags.
            const auto row25 = [] {
                std::string text;
                for (int col = 0; col < 80; ++col) text += static_cast<char>(pc::machine().screen().at(24, col).ch);
                return text;
            };
            check(std::string(c.what) + " off at open", *c.flag, 0);
            sysop_key(c.key);
            check(std::string(c.what) + " on", *c.flag, 1);
            check(std::string(c.what) + " image on", image(c.offset, 2), "-1");
            check(std::string(c.what) + " shown", row25().find(c.shown) != std::string::npos, true);
            sysop_key(c.key);
            check(std::string(c.what) + " off again", *c.flag, 0);
            check(std::string(c.what) + " image off", image(c.offset, 2), " 0");
            check(std::string(c.what) + " no longer shown", row25().find(c.shown) == std::string::npos, true);
            // The file is compared after the run, so the door has to close here first to write the
            // image back.
            close_door();
        });
        const Observed o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.what << "\n" << o.log;
        EXPECT_EQ(o.files.at("PCBOARD.SYS").substr(c.offset, 2), " 0") << c.what;
    }
}

TEST(SysopKeys, F9TwiceClearsTheScreenThenShowsDisplayOnAndTheStatusLine) {
    Scenario s = door(local_call(Kind::pcboard), [] {
        // Puts text on the screen first, so that the blank check after F9 proves a clearing and
        // not an untouched screen.
        local_puts("CALLER TEXT");
        sysop_key(key::f9);
        check("display off", display, 0);
        check("image off", image(0, 2), " 0");
        const pc::Screen& screen = pc::machine().screen();
        bool blank = true;
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) blank = blank && screen.at(row, col).ch == ' ';
        check("whole screen cleared", blank, true);
        // Packs both 1-based positions into one number: row 1, column 1 gives 1 * 100 + 1 = 101.
        check("cursor home", cursor_row() * 100 + cursor_col(), 101);
        // With the display off, neither caller output nor a status refresh may draw. The cursor
        // stays at home, so the message from the second F9 lands on row 0, where the check after
        // the run expects it.
        s_puts("NOT MIRRORED");
        refresh_status();
        sysop_key(key::f9);
        check("display on", display, 1);
        check("image on", image(0, 2), "-1");
    });
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_EQ(o.row(0), "<Screen Display On>");
    EXPECT_EQ(o.screen_text().find("NOT MIRRORED"), std::string::npos);
    EXPECT_NE(o.row(23).find("(Local) JOHN Q - "), std::string::npos) << o.row(23);
    EXPECT_NE(o.row(24).find("ALT-H=Help"), std::string::npos);
}

TEST(SysopKeys, F8EndsTheCallWithTheSysopsLogoffUnlessAStrongerReasonIsSet) {
    struct Case {
        const char* what;
        flag_t timed, expired;
        const char* message;
    };
    // F8 sets sysop_exit_door in each row, yet a set timed_out or time_expired outranks it and
    // replaces the message that close_door sends.
    const Case cases[] = {
        {"F8 alone", 0, 0, "Sysop has requested your return to the board..."},
        {"F8 and a keyboard timeout", 1, 0, "Automatic disconnect, Keyboard Timeout!"},
        {"F8 and time expired", 0, 1, " Returning to system, time Expired!"},
    };
    for (const Case& c : cases) {
        Scenario s = remote_door({}, [c] {
            const auto caller_before = DUMP_USER;
            check("F8 handled", sysop_key(key::f8), 1);
            check("drop flag", DUMP_USER, 1);
            check("sysop exit", sysop_exit_door, 1);
            check("was not dropped before", caller_before, 0);
            timed_out = c.timed;
            time_expired = c.expired;
            close_door();
        });
        const Observed o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.what;
        EXPECT_NE(o.caller.find(std::string("\r\n\a") + c.message), std::string::npos) << c.what << "\n" << o.caller;
        EXPECT_NE(o.screen_text().find(c.message), std::string::npos) << c.what;
    }
}

TEST(SysopKeys, F5WithoutATerminalRunsNothingAndWelcomesTheCallerBack) {
    Scenario s = remote_door({}, [] {
        // Raises watchdog_busy beforehand, so the 0 checked after F5 shows that returning from the
        // shell lowers it, not that it was never set.
        debug_on();
        check("debug_on suspends the watchdog", watchdog_busy, 1);
        check("F5 handled", sysop_key(key::f5), 1);
        check("the watchdog works again", watchdog_busy, 0);
        // window_bottom counts from 0, so 22 leaves rows 24 and 25 to the status line.
        check("window back to 23 rows", window_bottom, 22);
        check("dos_shell runs nothing", dos_shell("echo hello"), -1);
        check("the watchdog still works", watchdog_busy, 0);
        close_door();
    });
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    const std::string shell = "\r\nSysop has exited to DOS, please standby ...\r\n\r\nSysop has returned. Thanks for "
                              "waiting, JOHN.\r\n";
    EXPECT_NE(o.caller.find(shell), std::string::npos) << fixtures::shown(o.caller.c_str());
    EXPECT_EQ(o.caller.find("hello"), std::string::npos);
    EXPECT_NE(o.row(24).find("ALT-H=Help"), std::string::npos) << "status line drawn again";
}

TEST(SysopKeys, OnlyLocalKeysReachTheSysopNotTheCallersScanCodes) {
    // The caller sends NUL + the scan codes of F8, F9 and F5 while the door
    // waits in line input; each only ends a line as Enter would. The sysop's
    // local F9 and F8 then act.
    struct Case {
        const char* what;
        std::string caller;
        bool local_keys;
    };
    // The explicit length 6 matters: the text starts with a NUL, and without the length the string
    // would be built empty.
    const Case cases[] = {
        {"the caller's F8, F9 and F5", std::string("\0\x42\0\x43\0\x3F", 6), false},
        {"the sysop's F9 and F8", "", true},
    };
    for (const Case& c : cases) {
        Scenario s = remote_door({.script = {fixtures::caller_sends(fixtures::Time(100'000'000), c.caller)}}, [c] {
            // Three pairs of NUL and scan code end three lines, one per call. The sysop's case
            // leaves the loop as soon as F8 sets DUMP_USER.
            for (int i = 0; i < 3 && DUMP_USER == 0; ++i) get_cmdline();
            check("sysop exit", sysop_exit_door, c.local_keys ? 1 : 0);
            check("dropped", DUMP_USER, c.local_keys ? 1 : 0);
            check("display", display, c.local_keys ? 0 : 1);
        });
        // F9 has to come before F8: once F8 sets DUMP_USER the loop stops, and a later F9 would
        // not turn the display off.
        if (c.local_keys) s.script.keys = {{100'000'000, key::f9}, {200'000'000, key::f8}};
        const Observed o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.what << "\n" << o.log;
        EXPECT_EQ(o.caller.find("Sysop has exited to DOS"), std::string::npos) << c.what;
    }
}
