// Screen files shown to the caller: the bytes as stored, paging by the
// caller's page length with the "More:" prompt and its answers, stacked NS,
// the 2000-byte pieces, and the ways a display ends early.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "platform/machine.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/door_call.h"
#include "tests/runner.h"

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;
using namespace fixtures;

namespace {

constexpr char kFile[] = "SCREEN.TXT";

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Lines "L1\r\n" .. "Ln\r\n" from `first` to `last`.
std::string lines(int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) {
        out += 'L';
        out += std::to_string(i);
        out += "\r\n";
    }
    return out;
}

// What a plain caller sees of one page prompt answered with `answer`.
std::string more(const std::string& answer) {
    return "More:  (Enter) or (Y)es, (N)o, (NS)nonstop? " + answer + repeat("\b \b", answer.size() + 61);
}

// The caller's answers, each typed 250 ms after the one before.
std::vector<pc::LineEvent> answers(const std::vector<std::string>& typed_answers) {
    std::vector<pc::LineEvent> events;
    Time at = 50ms;
    for (const auto& a : typed_answers) {
        const auto e = typed(at, a + "\r");
        events.insert(events.end(), e.begin(), e.end());
        at += 250ms;
    }
    return events;
}

// Shows kFile with `lines_per_page`; display_file's answer.
int show(uint8_t lines_per_page) {
    open_remote_door();
    static char buffer[2048];
    set_display_buffer(buffer);
    page_length = lines_per_page;
    const int answer = display_file(kFile);
    check("cmdline emptied", cmdline[0], '\0');
    check("abort_output cleared", abort_output, 0);
    return answer;
}

}  // namespace

TEST(DisplayFile, EachMoreAnswerGoesOnStopsOrGoesNonstop) {
    struct Case {
        std::vector<std::string> answers;
        std::string seen;  // after the first line end
    };
    const Case cases[] = {
        {{"N"}, lines(1, 3) + more("N")},
        {{"NO"}, lines(1, 3) + more("NO")},
        {{"NS"}, lines(1, 3) + more("NS") + lines(4, 8)},
        {{"NSX"}, lines(1, 3) + more("NSX") + lines(4, 8)},
        // The nonstop test looks at the line, the stop test at its first word.
        {{" NS"}, lines(1, 3) + more(" NS")},
        {{"Y", "Y"}, lines(1, 3) + more("Y") + lines(4, 6) + more("Y") + lines(7, 8)},
        {{"YES", "N"}, lines(1, 3) + more("YES") + lines(4, 6) + more("N")},
        {{"Y;NS", "N"}, lines(1, 3) + more("Y;NS") + lines(4, 6) + more("N")},
        {{"", ""}, lines(1, 3) + more("") + lines(4, 6) + more("") + lines(7, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("answer \"" + c.answers[0] + "\"");
        Scenario s = remote_call({.script = answers(c.answers)});
        s.files[kFile] = lines(1, 8);
        s.body = [] { check("display_file's answer", show(3), 0); };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.caller, "\r\n" + c.seen);
    }
}

TEST(DisplayFile, LinesAreCountedByLineFeedsAndWrapsPastColumn81) {
    struct Case {
        const char* name;
        uint8_t page;
        std::string file;
        size_t prompt_at;  // bytes of the file shown before the prompt
    };
    const std::string line81 = std::string(81, 'a') + "\r\n", line80 = std::string(80, 'a') + "\r\n";
    const std::string wrapped = std::string(200, 'w');  // 82 + 82 + 36, no line end
    const Case cases[] = {
        {"81 characters and CR LF are two lines", 2, line81 + "B\r\nC\r\n", line81.size()},
        {"80 characters and CR LF are one line", 2, line80 + "B\r\nC\r\n", line80.size() + 3},
        {"a long line wraps every 82 bytes", 2, wrapped + "\r\nD\r\n", 164},
        {"the 23rd line end", 23, lines(1, 30), lines(1, 23).size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = answers({"N"})});
        s.files[kFile] = c.file;
        const uint8_t page = c.page;
        s.body = [page] { show(page); };
        const auto o = run(s);
        EXPECT_EQ(o.caller, "\r\n" + c.file.substr(0, c.prompt_at) + more("N"));
    }
}

TEST(DisplayFile, APageFullAtTheEndOfAPieceAsksBeforeTheNextPieceOrNotAtAll) {
    // 50 lines of 40 bytes fill one 2000-byte piece exactly.
    const std::string piece = repeat(std::string(38, 'p') + "\r\n", 50);
    struct Case {
        const char* name;
        std::string file;
        std::string seen;
    };
    const Case cases[] = {
        {"the file ends with the page", piece, piece},
        {"more follows in the next piece", piece + "END\r\n", piece + more("Y") + "END\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = answers({"Y"})});
        s.files[kFile] = c.file;
        s.body = [] { show(50); };
        EXPECT_EQ(run(s).caller, "\r\n" + c.seen);
    }
}

TEST(DisplayFile, TimeUsedUpAtAPromptBeforeTheNextPieceShowsNothingAfterIt) {
    // The page ends with the first piece; the caller, with a minute left,
    // answers three minutes on.
    const std::string piece = repeat(std::string(38, 'p') + "\r\n", 50);
    Scenario s = remote_call({.script = typed(180s, "Y\r")});
    s.files[kFile] = piece + "END\r\n";
    s.body = [] {
        open_remote_door();
        min_left = 1;
        stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
        static char buffer[2048];
        set_display_buffer(buffer);
        page_length = 50;
        display_file(kFile);
        check("time_expired", time_expired, 1);
    };
    const auto o = run(s);
    EXPECT_EQ(o.caller.rfind("\r\n" + piece + "More: ", 0), 0u) << o.caller;
    EXPECT_EQ(o.caller.find("END"), std::string::npos) << o.caller;
}

TEST(DisplayFile, BytesArriveOnceAndInOrderAcrossPiecesWithTabsAsSpacesAndNulsLeftOut) {
    std::string file;
    for (int i = 0; i < 2010; ++i) file += static_cast<char>(i % 97 == 5 ? '\t' : '!' + i % 90);
    // NULs inside a piece, at its start, two together, and the last byte.
    for (size_t at : {size_t{0}, size_t{100}, size_t{101}, size_t{253}, size_t{1000}}) file[at] = '\0';
    file += "\x1b[1;31m\r\n";
    file += '\0';
    std::string expected;
    for (char ch : file)
        if (ch != '\0') expected += ch == '\t' ? ' ' : ch;
    Scenario s = remote_call();
    s.files[kFile] = file;
    s.body = [] { check("display_file's answer", show(0), 0); };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "\r\n" + expected);
}

TEST(DisplayFile, MissingAndEmptyFiles) {
    struct Case {
        const char* name;
        bool exists;
        const char* error_text;
        std::string seen;
        long result;
        std::string reported;  // on standard error
    };
    const Case cases[] = {
        {"missing", false, "", "\r\n\a\r\nERROR: Unable to open: SCREEN.TXT", 0,
         "ERROR: Unable to open: SCREEN.TXT: no such file\n"},
        {"missing, with the application's message", false, "No bulletin today", "\r\nNo bulletin today", 1,
         "No bulletin today (SCREEN.TXT: no such file)\n"},
        {"empty", true, "", "\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call();
        if (c.exists) s.files[kFile] = "";
        const std::string error_text = c.error_text;
        s.body = [error_text, &c] {
            std::strcpy(error_msg11, error_text.c_str());
            check("display_file's answer", show(23), c.result);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.caller, c.seen);
        EXPECT_EQ(o.log, c.reported);
    }
}

TEST(DisplayFile, AStackedNsShowsWithoutPagingAndAnyOtherWordIsUsedUp) {
    struct Case {
        const char* stacked;
        std::string seen;
        std::string par;
    };
    const Case cases[] = {
        {"NS", lines(1, 8), "NS"},
        {"NSQ", lines(1, 8), "NSQ"},
        {"X NS", lines(1, 3) + more("N"), "N"},  // X used up; nomore takes the answer's word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stacked);
        Scenario s = remote_call({.script = answers({"N"})});
        s.files[kFile] = lines(1, 8);
        const std::string stacked = c.stacked;
        const std::string par_after = c.par;
        s.body = [stacked, par_after] {
            std::strcpy(cmdline, stacked.c_str());
            cmdline_parsing = 0;
            show(3);
            check("par", std::string(par), par_after);
        };
        EXPECT_EQ(run(s).caller, "\r\n" + c.seen);
    }
}

TEST(DisplayFile, CtrlKFromEitherSideOrADroppedCallerEndsTheDisplayAtTheNextByte) {
    // 20000 bytes at 2400 bps take 83 s; the transmit queue holds 4 KB.
    const std::string file = repeat(std::string(78, 'x') + "\r\n", 250);
    struct Case {
        const char* name;
        std::vector<pc::LineEvent> script;
        std::vector<std::pair<uint64_t, uint16_t>> keys;
        long dump;
        long latest_ms;  // the display has returned by then
    };
    const Case cases[] = {
        // The driver empties the transmit queue at once.
        {"the caller's Ctrl-K", {caller_sends(1s, "\x0b")}, {}, 0, 1100},
        // Seen at the first byte after the full queue has gone out (4 KB).
        {"the sysop's Ctrl-K", {}, {{1000000000ull, 0x250B}}, 0, 18000},
        // Seen at the tenth missing carrier sample, about 5 s on.
        {"carrier lost", {modem_lines(1s, {.dcd = 0})}, {}, 1, 6500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.bps = 2400, .script = c.script});
        s.script.keys = c.keys;
        s.files[kFile] = file;
        s.body = [&c] {
            check("display_file's answer", show(0), 0);
            check_between("ms when display_file returned", pc::machine().now_ns() / 1000000, uint64_t{1000},
                          static_cast<uint64_t>(c.latest_ms));
            check("DUMP_USER", DUMP_USER, c.dump);
            check("time_expired", time_expired, 0);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_LT(o.caller.size(), file.size() / 2);
    }
}

TEST(DisplayFile, KeysTypedDuringTheDisplayAreUsedUp) {
    // 8000 bytes at 2400 bps: the last piece is queued about 16 s on.
    Scenario s = remote_call({.bps = 2400, .script = {caller_sends(1s, "xyz")}});
    s.script.keys = {{2000000000ull, 0x1E61}};
    s.files[kFile] = repeat(std::string(78, 'x') + "\r\n", 100);
    s.body = [] {
        show(0);
        check("the keys are gone", inkey(), 0);
        check("the display ran past them", pc::machine().now_ns() > 10000000000ull, true);
    };
    run(s);
}
