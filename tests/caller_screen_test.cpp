// The caller's own screen: the sample door, the real binary, on a socket, a
// pty and telnet, its caller a real terminal emulator (libvterm) that
// renders what the door sends and answers what the door asks. Pages fit
// the screen the line tells of (telnet's window size, a pty's, a probe's
// answer), also after a resize; a probe leaves nothing on the screen and
// nothing in what the caller types, whenever its answer comes or if it
// never does; one --charset=auto entry serves UTF-8 and CP437 callers.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/fixtures/terminal_caller.h"
#include "tests/runner.h"

using fixtures::TerminalCaller;
using fixtures::TerminalSetup;
using scenario::check;
using scenario::file_text;
using scenario::run_binary;
using scenario::Scenario;

namespace {

constexpr char kWhere[] = "\x1b[6n";
constexpr char kMore[] = "(NS)nonstop? ";

std::vector<std::string> sample_lines() {
    std::vector<std::string> lines;
    std::istringstream in(file_text(std::string(EXAMPLES_DIR) + "/SAMPLE.TXT"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// How a call is set up: the line, the settings, the drop file's page length.
struct Call {
    TerminalSetup terminal;
    bool pty = false;
    std::map<std::string, std::string> env;
    int page_length = 24;
};
Call call_on(const TerminalSetup& terminal, bool pty = false, std::map<std::string, std::string> env = {},
             int page_length = 24) {
    return Call{terminal, pty, std::move(env), page_length};
}

struct Result {
    scenario::Observed o;
    std::string log;  // the call log
    std::string data;  // what reached the caller's terminal
};

// The sample door on its line while `script` plays the caller on another
// thread, on the real clock.
Result call_sample_door(const Call& c, const std::function<void(TerminalCaller&)>& script) {
    fixtures::SocketPair pair;
    fixtures::Pty pty;
    const int door_fd = c.pty ? pty.slave : pair.door, caller_fd = c.pty ? pty.master : pair.caller;
    EXPECT_GE(door_fd, 0);
    TerminalSetup terminal = c.terminal;
    if (c.pty) terminal.pty_master = pty.master;
    TerminalCaller caller(caller_fd, terminal);
    Scenario s;
    s.machine.simulated = false;
    s.machine.log_ports = false;
    s.program = SAMPLEDOOR_BINARY;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", "NG", c.page_length);
    s.files["SAMPLE.TXT"] = file_text(std::string(EXAMPLES_DIR) + "/SAMPLE.TXT");
    s.args = {"DOOR.SYS"};
    s.env = {{"DOORKIT_LINE", c.terminal.telnet ? "telnet:stdio" : "stdio"}, {"DOORKIT_LOG", "calls.log"}};
    for (const auto& [k, v] : c.env) s.env[k] = v;
    s.stdin_fd = s.stdout_fd = door_fd;
    std::thread playing([&] {
        script(caller);
        // A script cut short by a failure hangs up, so that the door ends.
        if (c.pty) {
            close(pty.master);
            pty.master = -1;
        } else {
            shutdown(pair.caller, SHUT_RDWR);
        }
    });
    Result r{run_binary(s), "", ""};
    close(door_fd);
    (c.pty ? pty.slave : pair.door) = -1;
    playing.join();
    r.log = r.o.files.count("calls.log") ? r.o.files.at("calls.log") : "";
    r.data = caller.data();
    return r;
}

// The lines of the call log after the program's name and node.
std::vector<std::string> events(const std::string& log) {
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find(": "); at != std::string::npos) found.push_back(line.substr(at + 2));
    return found;
}

// The rest of the call once the screen has been shown: no second showing,
// Enter at the end.
void finish(TerminalCaller& caller) {
    if (caller.wait_for("See it again? Enter=no ")) caller.send("\r");
    if (caller.wait_for(" Press (Enter) to continue: ")) caller.send("\r");
    caller.read_to_end();
}

}  // namespace

// A DOOR.SYS page length of 24, as two of three boards write for a 24-row
// caller: where the line tells the caller's screen, every page holds at most
// one line fewer than its rows, so that at each "More:" every line of the
// page is still on the caller's rendered screen, the prompt on its last
// row. A size change counts from the next page; a window size of 0 x 0 is
// no size; the drop file's page length stays the upper bound, and 0 still
// shows the screen without a prompt.
TEST(CallerScreen, EveryLineOfAPageIsOnTheCallersScreenAtItsMorePrompt) {
    struct Case {
        const char* name;
        Call call;
        int resize_to;  // rows, after the first page
        bool probe_sent;
    };
    TerminalSetup telnet;
    telnet.telnet = true;
    TerminalSetup zero_first = telnet;
    zero_first.naws_zero_first = true;
    TerminalSetup raw;
    const Case cases[] = {
        {"telnet, window 80x24", call_on(telnet), 0, false},
        {"telnet, window 0x0, then 80x24", call_on(zero_first), 0, false},
        {"telnet, window 80x24, then 80x16", call_on(telnet), 16, false},
        {"pty 80x24", call_on(raw, true), 0, false},
        {"pty 80x24, resized to 80x16", call_on(raw, true), 16, false},
        {"socket, the probe answered", call_on(raw, false, {{"DOORKIT_PROBE", "1"}}), 0, true},
        {"telnet that told its window: no probe", call_on(telnet, false, {{"DOORKIT_PROBE", "1"}}), 0, false},
        {"page length 10 on a 24-row screen", call_on(telnet, false, {}, 10), 0, false},
        {"page length 0: no More", call_on(telnet, false, {}, 0), 0, false},
    };
    const std::vector<std::string> file = sample_lines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = call_sample_door(c.call, [&](TerminalCaller& caller) {
            SCOPED_TRACE(c.name);  // this thread's own
            if (!caller.wait_for("Your name? ")) return;
            caller.send("Ann\r");
            if (!caller.wait_for("Hello, ANN")) return;
            size_t shown = 0;  // lines of the file on pages before this one
            int rows = caller.rows();
            for (int page = 1; c.call.page_length != 0; ++page) {
                const size_t lines = static_cast<size_t>(std::min(c.call.page_length, rows - 1));
                if (shown + lines >= file.size()) break;  // the last page asks nothing
                if (!caller.wait_for(kMore)) {
                    ADD_FAILURE() << "no More after page " << page;
                    return;
                }
                SCOPED_TRACE("page " + std::to_string(page));
                // The prompt's row, and the page's lines on the rows above it.
                const int prompt = caller.cursor().row;
                EXPECT_EQ(caller.row(prompt).rfind("More: ", 0), 0u) << caller.screen();
                for (size_t i = 0; i < lines; ++i)
                    EXPECT_EQ(caller.row(prompt - static_cast<int>(lines) + static_cast<int>(i)), file[shown + i])
                        << "line " << shown + i + 1 << " of the file\n" << caller.screen();
                shown += lines;
                if (page == 1 && c.resize_to) {
                    caller.resize(c.resize_to, 80);
                    rows = c.resize_to;
                }
                caller.send("\r");
            }
            EXPECT_EQ(caller.data().find(kMore, caller.seen()), std::string::npos) << "a More too many";
            finish(caller);
        });
        EXPECT_EQ(r.data.find(kWhere) != std::string::npos, c.probe_sent);
        EXPECT_NE(r.data.find("Hello, ANN"), std::string::npos) << r.log;
    }
}

// A screen narrower than the file's lines and the prompt: the lines are
// counted as they wrap there and the prompt's two rows are left free, so at
// each "More:" the page's first line is still on the caller's screen.
TEST(CallerScreen, OnANarrowScreenWrappedLinesAndTheWrappedPromptStillFit) {
    TerminalSetup narrow;
    narrow.cols = 40;
    int prompts = 0;
    call_sample_door(call_on(narrow, true), [&](TerminalCaller& caller) {
        if (!caller.wait_for("Your name? ")) return;
        caller.send("Ann\r");
        if (!caller.wait_for("Hello, ANN\r\n\r\n")) return;
        size_t page_start = caller.seen();
        while (caller.wait_for(kMore)) {
            ++prompts;
            SCOPED_TRACE("page " + std::to_string(prompts));
            // The page's first line, after the erasure of the prompt before.
            std::string page = caller.data().substr(page_start);
            while (page.rfind("\b \b", 0) == 0) page.erase(0, 3);
            std::string first = page.substr(0, std::min(page.find("\r\n"), size_t{40}));
            while (!first.empty() && first.back() == ' ') first.pop_back();
            EXPECT_NE(("\n" + caller.screen()).find("\n" + first + "\n"), std::string::npos)
                << first << "\n" << caller.screen();
            const int row = caller.cursor().row;
            EXPECT_EQ(caller.row(row - 1).rfind("More: ", 0), 0u) << caller.screen();
            caller.send("\r");
            page_start = caller.data().size();
        }
        finish(caller);
    });
    EXPECT_GE(prompts, 3);
}

// What the caller's terminal is goes into the call log at open, and again
// at the close when it changed: the size and who said it, the character
// set, the telnet client's terminal type (which the door does not wait for
// when the client has said its size: it may come in at open or later). The
// telnet call may probe, so the door waits for the window size at open.
TEST(CallerScreen, TheCallLogSaysWhatTheCallersTerminalWas) {
    TerminalSetup telnet;
    telnet.telnet = true;
    telnet.type = "XTERM-256COLOR";
    const Call pty = call_on(TerminalSetup{}, true);
    struct Case {
        const char* name;
        Call call;
        int resize_to;
        std::string at_open;  // how the first "terminal" line begins
        std::string last;     // what the last one says
    };
    const Case cases[] = {
        {"telnet", call_on(telnet, false, {{"DOORKIT_PROBE", "1"}}), 0,
         "terminal: screen 80x24 (telnet), charset cp437 (setting)",
         "screen 80x24 (telnet), charset cp437 (setting), type XTERM-256COLOR"},
        {"pty, resized", pty, 30, "terminal: screen 80x24 (pty), charset cp437 (setting)",
         "terminal at close: screen 80x30 (pty), charset cp437 (setting)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = call_sample_door(c.call, [&](TerminalCaller& caller) {
            if (!caller.wait_for("Your name? ")) return;
            if (c.resize_to) caller.resize(c.resize_to, 80);
            caller.send("Ann\r");
            if (caller.wait_for(kMore)) caller.send("n\r");
            finish(caller);
        });
        std::vector<std::string> said;
        for (const std::string& e : events(r.log))
            if (e.rfind("terminal", 0) == 0) said.push_back(e);
        ASSERT_FALSE(said.empty()) << r.log;
        EXPECT_LE(said.size(), 2u) << r.log;
        EXPECT_EQ(said.front().rfind(c.at_open, 0), 0u) << r.log;
        EXPECT_EQ(said.back().substr(said.back().size() - std::min(said.back().size(), c.last.size())), c.last)
            << r.log;
    }
}

// The probe of a raw line's terminal (DOORKIT_PROBE, DOORKIT_CHARSET=auto)
// leaves nothing on the caller's screen, whether the terminal answers at
// once, late (the door has gone on to its prompt) or never, and nothing of
// an answer reaches the name the caller types; a late answer's size still
// counts.
TEST(CallerScreen, AProbeLeavesNothingOnTheScreenNorInWhatTheCallerTypes) {
    using Answers = TerminalSetup::Answers;
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        Answers answers;
        std::vector<std::string> expected;  // the call log of the terminal
    };
    const std::map<std::string, std::string> size = {{"DOORKIT_PROBE", "1"}}, charset = {{"DOORKIT_CHARSET", "auto"}};
    const Case cases[] = {
        {"size, answered at once", size, Answers::at_once, {"terminal: screen 80x24 (probe), charset cp437 (setting)"}},
        {"size, answered late",
         size,
         Answers::late,
         {"terminal at close: screen 80x24 (probe), charset cp437 (setting)"}},
        {"size, never answered", size, Answers::never, {}},
        {"character set, answered at once",
         charset,
         Answers::at_once,
         {"terminal: screen 80x24 (probe), charset utf8 (probe)"}},
        {"character set, never answered",
         charset,
         Answers::never,
         {"terminal: screen unknown, charset cp437 (fallback)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSetup terminal;
        terminal.answers = c.answers;
        const Result r = call_sample_door(call_on(terminal, false, c.env), [&](TerminalCaller& caller) {
            SCOPED_TRACE(c.name);
            if (!caller.wait_for("Your name? ")) return;
            // The door's line end at open, then its prompt: nothing else.
            std::string expected_screen = "\nYour name?\n";
            for (int row = 2; row < caller.rows(); ++row) expected_screen += "\n";
            EXPECT_EQ(caller.screen(), expected_screen);
            EXPECT_EQ(caller.cursor().row, 1);
            EXPECT_EQ(caller.cursor().col, 11);
            caller.send("Ann\r");
            if (caller.wait_for("Hello, ANN")) {
                if (caller.wait_for(kMore)) caller.send("n\r");
            }
            finish(caller);
        });
        EXPECT_NE(r.data.find("Your name? Ann\r\nHello, ANN\r\n"), std::string::npos) << r.data;
        std::vector<std::string> said;
        for (const std::string& e : events(r.log))
            if (e.rfind("terminal", 0) == 0) said.push_back(e);
        EXPECT_EQ(said, c.expected) << r.log;
    }
}

// One door entry with --charset=auto, callers of both kinds: each one's
// accented name reaches the door in CP437 and comes back right on the
// caller's own screen, whether the terminal answered the probe, the
// caller's typing told, or the telnet client said (its CHARSET answer, or a
// BBS terminal's type, with no probe at all); and through a board that
// converts the door's CP437 for a UTF-8 caller, which the probe sees as the
// CP437 the door must send, while the caller's UTF-8 typing still counts.
TEST(CallerScreen, OneAutoEntryServesUtf8AndCp437CallersTypingAccentedNames) {
    using Answers = TerminalSetup::Answers;
    struct Case {
        const char* name;
        bool utf8_screen;  // the door's bytes reach the screen as UTF-8 (else each is a CP437 glyph)
        bool utf8_keys;    // the caller's keyboard sends UTF-8
        Answers answers;
        bool telnet;
        const char* type;
        const char* charset;  // what the telnet client takes
        std::vector<std::string> expected;
        const char* setting = "auto";
    };
    const Case cases[] = {
        {"UTF-8, the probe answered", true, true, Answers::at_once, false, "", "",
         {"terminal: screen 80x24 (probe), charset utf8 (probe)"}},
        {"CP437, the probe answered", false, false, Answers::at_once, false, "", "",
         {"terminal: screen 80x24 (probe), charset cp437 (probe)"}},
        {"UTF-8, no answer: the typing tells", true, true, Answers::never, false, "", "",
         {"terminal: screen unknown, charset cp437 (fallback)",
          "terminal at close: screen unknown, charset utf8 (typing)"}},
        {"CP437, no answer: the typing tells", false, false, Answers::never, false, "", "",
         {"terminal: screen unknown, charset cp437 (fallback)",
          "terminal at close: screen unknown, charset cp437 (typing)"}},
        {"UTF-8 by telnet CHARSET", true, true, Answers::at_once, true, "XTERM", "UTF-8",
         {"terminal: screen 80x24 (telnet), charset utf8 (telnet), type XTERM"}},
        {"CP437 by a BBS terminal's type", false, false, Answers::at_once, true, "SyncTERM", "",
         {"terminal: screen 80x24 (telnet), charset cp437 (terminal type), type SyncTERM"}},
        {"UTF-8 through a board that converts the door's CP437", false, true, Answers::at_once, false, "", "",
         {"terminal: screen 80x24 (probe), charset cp437 (probe)"}},
        {"CP437, no answer, the fallback UTF-8: the typing tells", false, false, Answers::never, false, "", "",
         {"terminal: screen unknown, charset utf8 (fallback)",
          "terminal at close: screen unknown, charset cp437 (typing)"},
         "auto:utf8"},
    };
    const std::string utf8_name = "Zo\xc3\xab M\xc3\xbcller", cp437_name = "Zo\x89 M\x81ller";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSetup terminal;
        terminal.utf8 = c.utf8_screen;
        terminal.answers = c.answers;
        terminal.telnet = c.telnet;
        terminal.type = c.type;
        terminal.charset = c.charset;
        // Typed, echoed, and greeted with capitals where CP437 has them, the
        // door's bytes in the character set of the caller's screen.
        const std::string typed = c.utf8_keys ? utf8_name : cp437_name;
        const std::string echo = c.utf8_screen ? utf8_name : cp437_name;
        const std::string hello = c.utf8_screen ? "Hello, ZO\xc3\xab M\xc3\x9cLLER" : "Hello, ZO\x89 M\x9aLLER";
        const Result r = call_sample_door(call_on(terminal, false, {{"DOORKIT_CHARSET", c.setting}}),
                                          [&](TerminalCaller& caller) {
                                              if (!caller.wait_for("Your name? ")) return;
                                              caller.send(typed + "\r");
                                              if (caller.wait_for(kMore)) caller.send("n\r");
                                              finish(caller);
                                          });
        EXPECT_NE(r.data.find("Your name? " + echo + "\r\n" + hello + "\r\n"), std::string::npos) << r.data;
        EXPECT_EQ(r.data.find(kWhere) == std::string::npos, c.telnet) << "probed";
        std::vector<std::string> said;
        for (const std::string& e : events(r.log))
            if (e.rfind("terminal", 0) == 0) said.push_back(e);
        EXPECT_EQ(said, c.expected) << r.log;
    }
}

// On the simulated clock, a remote call whose caller's terminal is asked
// its size (DOORKIT_PROBE) at open: the door goes on as soon as the answers
// are in, and 300 ms after asking at the latest, whatever the terminal
// does; an answer taken out wherever it falls among the caller's keys, split
// across reads or late, and every key (a cursor key, a lone Esc, an answer
// left unfinished, a report typed long after) left to the door in order.
TEST(CallerScreen, TheProbeWaitsAtMostItsTimeOutAndLeavesEveryKeyToTheDoor) {
    using namespace std::chrono_literals;
    using fixtures::caller_sends;
    struct Case {
        const char* name;
        std::vector<pc::LineEvent> caller;
        int went_on_ms;      // after the probe
        std::string keys;    // what the door read from the caller
        unsigned rows;       // the size the line knows at the end
    };
    const std::string where = "\x1b[5;1R", corner = "\x1b[24;80R";
    const Case cases[] = {
        {"answered", {caller_sends(40ms, where + corner)}, 40, "", 24},
        {"split across reads",
         {caller_sends(40ms, "\x1b[5"), caller_sends(60ms, ";1R\x1b[2"), caller_sends(80ms, "4;80R")},
         80, "", 24},
        {"among typed keys",
         {caller_sends(40ms, "a" + where + "b"), caller_sends(50ms, "\x1b[A"), caller_sends(60ms, "c" + corner + "d")},
         60, "ab\x1b[Acd", 24},
        {"a lone Esc before the answers", {caller_sends(40ms, "\x1b"), caller_sends(100ms, where + corner)}, 100,
         "\x1b", 24},
        {"answered late", {caller_sends(500ms, where + corner), caller_sends(700ms, "xy")}, 300, "xy", 24},
        {"never answered", {caller_sends(700ms, "xy")}, 300, "xy", 0},
        {"an answer left unfinished", {caller_sends(40ms, "\x1b[2")}, 300, "\x1b[2", 0},
        {"a report typed long after", {caller_sends(40ms, where + corner), caller_sends(4000ms, "\x1b[1;2R")}, 40,
         "\x1b[1;2R", 24},
        {"a size no terminal has", {caller_sends(40ms, where + "\x1b[999;999R")}, 40, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = fixtures::remote_call({.script = c.caller});
        s.machine.probe = true;
        s.machine.log_ports = false;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", "NG", 24);
        s.body = [c] {
            static char none[] = "";
            open_door(fixtures::path("DOOR.SYS"), none, none);
            std::string keys;
            const uint64_t until = pc::machine().now_ns() + 6000000000ull;
            while (pc::machine().now_ns() < until) {
                const int16_t key = inkey();
                if (key != 0 && key_source == 2)
                    keys += static_cast<char>(key);
                else
                    pc::delay(5);
            }
            check("the caller's keys", keys, c.keys);
            check("the rows the line knows", pc::caller_terminal().rows, c.rows);
        };
        const auto o = run(s);
        const size_t probe = o.caller.find("\x1b" "7");
        const size_t went_on = o.caller.find("\r\n", probe);
        ASSERT_NE(went_on, std::string::npos) << o.caller;
        const uint64_t waited = o.caller_times.at(went_on) - o.caller_times.at(probe);
        EXPECT_EQ(waited / 1000000, static_cast<uint64_t>(c.went_on_ms)) << waited;
    }
}

// The sysop's port page shows what the caller's terminal is: its size and
// character set, and the terminal type a telnet client named.
TEST(CallerScreen, ThePortPageShowsTheCallersTerminal) {
    fixtures::SocketPair line;
    using namespace std::string_literals;
    const std::string answers = "\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x28\xff\xf0"  // NAWS 100x40
                                "\xff\xfb\x18\xff\xfa\x18\x00SYNCTERM\xff\xf0"s;
    ASSERT_EQ(write(line.caller, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    Scenario s;
    s.machine.line = "telnet:fd:" + std::to_string(line.door);
    s.machine.log_ports = false;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", "NG", 24);
    s.body = [] {
        static char none[] = "";
        open_door(fixtures::path("DOOR.SYS"), none, none);
        next_status_page();
        next_status_page();
    };
    const auto o = run(s);
    EXPECT_EQ(o.row(23).substr(49), " Screen : 100x40 CP437") << o.row(23);
    EXPECT_EQ(o.row(24).substr(49), " Term   : SYNCTERM") << o.row(24);
}
