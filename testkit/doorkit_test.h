// The door kit's testing kit: a door's real program run through one call on
// the simulated clock, a scripted caller and board around it, and what the
// caller, the sysop and the board saw afterwards. For tests in C++ with any
// framework (a check answers a Verdict that says what differed), and the
// engine of doorkit-test(1), which runs the same calls from script files.
//
// A call never waits on the wall clock: the door's clock moves only while
// the door waits, so a five-minute pause or a time limit running out takes
// a few milliseconds. What the caller does is played inside the door's
// process, on the caller's end of a real socket pair, at exact moments.
//
//   doorkit_test::Call call(MYDOOR);
//   call.dropfile(doorkit_test::door_sys({}))
//       .expect("Your name? ").send("ann\r")
//       .expect("Hello, ANN").hangup().ends_within(std::chrono::seconds(1));
//   const doorkit_test::Result r = call.run();
//   EXPECT_TRUE(r.verdict()) << r.verdict();
//   EXPECT_TRUE(doorkit_test::shows(r.caller_screen(), "Hello, ANN")) << ...;
//
// C++17; link doorkit::test (CMake) or doorkit-test (pkg-config).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace doorkit_test {

using Duration = std::chrono::nanoseconds;

// --- What a check answers ---------------------------------------------------

// Whether a check held, and when it did not, what differed: what was
// expected and what was there instead, with the screen or text it looked at.
struct Verdict {
    bool ok = true;
    std::string message;  // empty when ok
    explicit operator bool() const { return ok; }
};
std::ostream& operator<<(std::ostream& out, const Verdict& v);

// --- Screens ----------------------------------------------------------------

// One character cell: its glyph as UTF-8 and its colours as PC colour
// numbers, those color(n) takes: foreground 0-15 (8-15 the bright ones, as
// ANSI bold shows them), background 0-7, and blink.
struct Cell {
    std::string glyph = " ";
    int fg = 7, bg = 0;
    bool blink = false;
};

// A screen as a user sees it. Rows and columns count from 1, as
// pos_cursor() does.
class Screen {
public:
    Screen() = default;
    Screen(int rows, int cols);
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    const Cell& cell(int row, int col) const;
    Cell& cell(int row, int col);
    // The row's text, trailing blanks removed.
    std::string row(int row) const;
    // Every row, one a line, trailing blank rows removed.
    std::string text() const;
    // Where `text` first shows within one row: true, with its row and column.
    bool find(std::string_view text, int& row, int& col) const;
    // The cursor, as the next character would land.
    int cursor_row = 1, cursor_col = 1;
    // The screen framed and numbered, for a failure's message.
    std::string printed() const;

private:
    int rows_ = 0, cols_ = 0;
    std::vector<Cell> cells_;
};

// --- Drop files -------------------------------------------------------------

// The caller a board writes a drop file for.
struct Caller {
    std::string name = "JOHN Q SMITH";
    std::string location = "SPRINGFIELD, IL";
    bool ansi = true;      // the caller's terminal takes ANSI (graphics)
    int minutes = 60;      // the time left for this call
    int page_length = 23;  // lines before a More prompt
    int security = 100;
    int node = 1;
    bool local = false;    // the sysop's own local call: no caller line
};

// The drop files of `caller` as boards write them: a 31-line DOOR.SYS, an
// 11-line DOOR32.SYS (a telnet call) and a PCBOARD.SYS of the newer layout.
std::string door_sys(const Caller& caller);
std::string door32_sys(const Caller& caller);
std::string pcboard_sys(const Caller& caller);

// --- The call ---------------------------------------------------------------

class Result;

// One call of a door. The steps happen in order: each after the one
// before, `wait` moves the next ones later, and `expect` waits until a text
// has reached the caller; the ones after it are timed from that moment.
// `at` puts the next step at a time from the start of the call instead.
// Times count in whole milliseconds.
class Call {
public:
    // `door`: the path of the door's program.
    explicit Call(std::string door);

    // Before the drop-file path: options and settings ("--charset=utf8").
    Call& option(std::string option);
    // After it: the door's own arguments (a PORT argument).
    Call& argument(std::string argument);
    // An environment variable of the door's.
    Call& env(std::string name, std::string value);
    // A file in the door's working directory.
    Call& file(std::string name, std::string bytes);
    // A file in the door's working directory, copied from `from`.
    Call& copy(std::string name, const std::string& from);
    // The drop file: its name, which says its kind (DOOR.SYS, DOOR32.SYS,
    // PCBOARD.SYS, CALLINFO.BBS, in any case), and its bytes. By default it is
    // node1/NAME beside the door's directory; `path` puts it elsewhere,
    // relative to the call's directory ("door/" is the door's own). The door
    // gets its full path. Without a drop file the door gets none.
    Call& dropfile(std::string name, std::string bytes, std::string path = "");
    // The caller's terminal, for caller_screen() (80x25 unless set).
    Call& screen_size(int cols, int rows);
    // Where the simulated clock starts, "YYYY-MM-DD HH:MM:SS".
    Call& start(std::string date_time);
    // How long a call may go on, in simulated time, before the test stops
    // it (1 hour unless set), and in real time (20 s unless set): a door
    // that loops without waiting runs out of the second.
    Call& limit(Duration simulated);
    Call& real_time_limit(std::chrono::seconds real);
    // Keeps the call's directory afterwards (Result::directory()) to look
    // into by hand.
    Call& keep(bool keep = true);

    // --- Steps
    Call& expect(std::string text);  // until `text` reaches the caller (escapes and bells aside)
    Call& send(std::string bytes);   // the caller types `bytes`
    Call& wait(Duration d);          // the next step `d` later
    Call& at(Duration from_start);   // the next step at that time from the start
    // The sysop's key: "F8", "Alt-H", "Shift-F1", "Ctrl-Break", "Enter",
    // "Esc", a character, or a BIOS key word "0x4200".
    Call& key(const std::string& name);
    Call& hangup();   // the caller hangs up
    Call& sighup();   // the board's signals
    Call& sigterm();
    Call& sigint();
    Call& sigkill();
    // SIGTERM, and SIGKILL `grace` later unless the door has ended: how a
    // board ends a door.
    Call& sigterm_grace(Duration grace);
    Call& stall();    // the caller stops reading
    Call& resume();   // and reads again
    // The door ends within `d` of the step before; it is killed at that
    // moment otherwise. The last step.
    Call& ends_within(Duration d);

    Result run() const;

    // The steps as given, for the script runner's messages.
    struct Step {
        enum class Kind { expect, send, wait, key, action, ends_within };
        Kind kind;
        std::string text;      // expect, send: the text; key: its name; action: the host's word
        Duration length{};     // wait, ends_within: how long; sigterm_grace: the grace
        bool at_time = false;  // put at `at` from the start
        Duration at{};
        uint16_t key_word = 0;
    };
    // Steps that could not be taken (an unknown key, `at` before a wait),
    // each said by run() as a problem.
    const std::vector<std::string>& errors() const { return errors_; }
    const std::vector<Step>& steps() const { return steps_; }

private:
    friend class Result;
    Call& step(Step s);

    std::string door_;
    std::vector<std::string> options_, arguments_;
    std::map<std::string, std::string> env_, files_;
    std::string dropfile_name_, dropfile_bytes_, dropfile_path_;
    int cols_ = 80, rows_ = 25;
    std::string start_ = "2026-12-22 10:00:00";
    Duration limit_ = std::chrono::hours(1);
    std::chrono::seconds real_limit_{20};
    std::vector<Step> steps_;
    bool at_next_ = false;
    Duration at_time_{};
    bool keep_ = false;
    std::vector<std::string> errors_;  // steps that could not be taken
};

// What a call left: the door ended (or was stopped), and everything a user
// could see of it.
class Result {
public:
    // Every step happened: each expected text came, the door ended in time
    // and was not stopped by a limit. The message lists what did not, with
    // the caller's screen at the end.
    Verdict verdict() const;

    int exit_code() const { return exit_code_; }  // 128 + signal for a death by one
    const std::string& stderr_text() const { return stderr_; }
    // The caller's screen at the end of the call, and as it stood when the
    // expect of `text` was met (at the end when it never was).
    const Screen& caller_screen() const { return caller_screen_; }
    Screen screen_when(std::string_view text) const;
    // Every byte the caller got, and that text with its escape sequences
    // and bells left out (lines that scrolled away included).
    const std::string& caller_bytes() const { return caller_bytes_; }
    std::string caller_text() const;
    // The sysop's 80x25 screen at the end, its two status rows (24 and 25)
    // included; blank when the door did not end of itself.
    const Screen& local_screen() const { return local_screen_; }
    bool local_screen_seen() const { return local_seen_; }
    // The call log (DOORKIT_LOG) the door wrote.
    const std::string& call_log() const { return call_log_; }
    // The drop file after the call (empty and not there when it is gone),
    // and the files of the door's directory after it.
    const std::string& dropfile() const { return dropfile_after_; }
    bool dropfile_exists() const { return dropfile_exists_; }
    const std::string& dropfile_before() const { return dropfile_before_; }
    const std::map<std::string, std::string>& files() const { return files_; }
    // Host time (since the start) at which the door ended; -1 when it was
    // killed or stopped.
    Duration ended_at() const { return ended_at_; }

    // For the script runner: the screen at step `i` (an expect), and whether
    // the step happened.
    Screen screen_at_step(size_t i) const;
    std::string caller_bytes_at_step(size_t i) const;
    bool step_happened(size_t i) const;
    // What the call's steps did not do, one line each.
    const std::vector<std::string>& problems() const { return problems_; }
    // The call's directory, when kept (Call::keep): the door's directory
    // door/, the drop file's, the observation, the call log.
    const std::string& directory() const { return directory_; }

private:
    friend class Call;
    std::vector<Call::Step> steps_;
    std::vector<int64_t> step_offsets_;  // caller bytes at each step's moment; -1: never happened
    std::vector<std::string> problems_;
    int exit_code_ = -1;
    std::string stderr_, caller_bytes_, call_log_;
    std::string dropfile_before_, dropfile_after_;
    bool dropfile_exists_ = false;
    std::map<std::string, std::string> files_;
    Screen caller_screen_, local_screen_;
    bool local_seen_ = false;
    bool utf8_ = false;
    Duration ended_at_{-1};
    int cols_ = 80, rows_ = 25;
    std::string directory_;
};

// The caller's screen after `bytes`: an ANSI terminal of `cols` x `rows`
// as BBS callers have (ESC[2J and a form feed clear it and home the
// cursor), the bytes CP437 unless `utf8`.
Screen render(std::string_view bytes, int cols = 80, int rows = 25, bool utf8 = false);

// --- Checks -----------------------------------------------------------------
// `what` names the screen or text in the message ("the caller's screen").

Verdict shows(const Screen& s, std::string_view text, std::string_view what = "the caller's screen");
Verdict lacks(const Screen& s, std::string_view text, std::string_view what = "the caller's screen");
// Where `text` first shows, its cells have foreground `fg` (and background
// `bg` unless it is -1).
Verdict shows_in_colour(const Screen& s, std::string_view text, int fg, int bg = -1,
                        std::string_view what = "the caller's screen");
Verdict row_is(const Screen& s, int row, std::string_view text, std::string_view what = "the caller's screen");
Verdict row_shows(const Screen& s, int row, std::string_view text, std::string_view what = "the caller's screen");
Verdict has(std::string_view text, std::string_view part, std::string_view what);
Verdict lacks(std::string_view text, std::string_view part, std::string_view what);
Verdict is(std::string_view text, std::string_view expected, std::string_view what);
Verdict exit_code_is(const Result& r, int code);

// A PCBOARD.SYS field of the record `bytes`, as text: the flags
// "display", "printer", "page_bell", "caller_alarm" (-1 or 0), "sysop_next"
// (its letter), the numbers "time_credit", "time_added", "minutes_left";
// empty for a field it does not know or a record too short.
std::string pcboard_field(std::string_view bytes, std::string_view field);
// Line `n` (from 1) of a drop file of lines, without its line end.
std::string dropfile_line(std::string_view bytes, int n);

// A text with every byte a terminal would not show as \r, \n, \e, \xHH.
std::string shown(std::string_view text);

// --- Scripts ----------------------------------------------------------------

// What one script test found.
struct ScriptOutcome {
    std::string name;
    bool passed = false;
    std::string report;  // every check that failed, with what it saw
};

struct ScriptOptions {
    std::string door;       // the door's program, unless the script names one
    std::string files_dir;  // where `copy` and `from` take files; empty: the current directory
    std::string only;       // run only the test of this name
    bool keep = false;      // keep each call's directory, and say where
};

// Runs the tests of a script file (doorkit-test(1) says what it holds).
// A script that cannot be read or has a line it does not take answers one
// failed outcome naming the line.
std::vector<ScriptOutcome> run_script(const std::string& path, const ScriptOptions& options);
// The names of its tests (for ctest), or the error of its first bad line.
std::vector<std::string> script_tests(const std::string& path, std::string& error);

}  // namespace doorkit_test
