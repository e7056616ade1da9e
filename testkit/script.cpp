// Script files (doorkit-test(1)): a line a statement, setting up a call,
// playing its steps and checking what it left. Lines before the first
// `test` are every test's; a file without one is one test.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "testkit/doorkit_test.h"
#include "testkit/internal.h"

namespace doorkit_test {

namespace {

// One word of a statement, its escapes already turned into bytes. quoted is true if any part of it
// stood in quotes; text_check() needs this to tell the bare word empty from the text "empty".
struct Word {
    std::string text;
    bool quoted = false;
};

// A line that holds at least one word once read_script() has kept it, so words[0] may be read
// without a check. number counts from 1 and source stays as written, for the reports.
struct Line {
    int number = 0;
    std::string source;
    std::vector<Word> words;
};

struct ScriptError {
    int line;
    std::string message;
};

// Being noreturn, it may stand as the last statement of a function that returns a value, as in
// yes() and text_check().
[[noreturn]] void error(const Line& l, std::string message) { throw ScriptError{l.number, std::move(message)}; }

// Gives -1 for anything else, which split() takes as a broken \x escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Words apart by blanks; "..." with the escapes of C (\r \n \t \e \a \\ \"
// \xHH) is one word, and so is name="...". A # outside quotes starts a
// comment.
std::vector<Word> split(const Line& l) {
    std::vector<Word> words;
    const std::string& s = l.source;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        // Only a # that begins a word starts a comment: in a#b it is an ordinary character.
        if (i >= s.size() || s[i] == '#') break;
        Word w;
        // A word runs on to the next blank outside quotes, so quoted and bare pieces join:
        // name="Jo Smith" becomes the one word name=Jo Smith, and "" alone still makes a word with
        // an empty text. The cast matters because isspace() is undefined for a negative char.
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
            if (s[i] != '"') {
                w.text += s[i++];
                continue;
            }
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    w.text += c;
                    continue;
                }
                // A backslash as the last character leaves closed false, so the line is refused
                // below.
                if (i >= s.size()) break;
                c = s[i++];
                switch (c) {
                    case 'r': w.text += '\r'; break;
                    case 'n': w.text += '\n'; break;
                    case 't': w.text += '\t'; break;
                    case 'e': w.text += '\x1b'; break;
                    case 'a': w.text += '\a'; break;
                    case 'x': {
                        // Both bounds are tested before either digit is read. Exactly two digits
                        // are taken: \x41 gives 4 * 16 + 1 = 65, the letter A, and a digit after
                        // that is plain text.
                        const int hi = i < s.size() ? hex_digit(s[i]) : -1;
                        const int lo = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
                        if (hi < 0 || lo < 0) error(l, "\\x needs two hexadecimal digits");
                        w.text += static_cast<char>(hi * 16 + lo);
                        i += 2;
                        break;
                    }
                    default: w.text += c;
                }
            }
            if (!closed) error(l, "a text without its closing \"");
        }
        words.push_back(std::move(w));
    }
    return words;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The whole text must be the number: for 12a, end stops at the a and the line is refused. The
// empty text needs its own test, because there end points at the terminating zero and the value
// would pass as 0.
int number(const Line& l, const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end) error(l, "\"" + text + "\" is not a number");
    return static_cast<int>(v);
}

Duration duration(const Line& l, const std::string& text) {
    Duration d{};
    if (!detail::parse_duration(text, d)) error(l, "\"" + text + "\" is not a time (500ms, 2s, 5m, 1h, 1m30s)");
    return d;
}

bool yes(const Line& l, const std::string& v) {
    if (v == "yes") return true;
    if (v == "no") return false;
    error(l, "\"" + v + "\" should be yes or no");
}

// A path without a slash gives ".", and /t.txt gives an empty text, which resolved() still turns
// into a right path: "" + "/" + "door" is /door.
std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// An absolute path stays as it is. So does an empty one, which lets run_script() notice that no
// door was named instead of trying to run the directory.
std::string resolved(const std::string& dir, const std::string& path) {
    return path.empty() || path[0] == '/' ? path : dir + "/" + path;
}

// Tells the two uses of dropfile apart: a second word with .sys or .bbs in it, in either case,
// sets up a drop file, while words such as unchanged or line make a check of it.
bool is_dropfile_kind(const std::string& w) {
    const std::string u = lower(w);
    return u.find(".sys") != std::string::npos || u.find(".bbs") != std::string::npos;
}

// A check is built while the script is read but runs only after the call has ended, so run holds
// copies of all it needs. line and source serve the report.
struct Check {
    int line;
    std::string source;
    size_t at_step;  // the expect it sees, kEnd: the end of the call, kMiddle: none
    std::function<Verdict(const Result&, size_t step)> run;
    // How many steps stood before the check. Builder::finish() compares it with the final count to
    // learn whether any step followed.
    size_t steps_before = 0;
    bool screen = false;  // of the caller's screen or text, which an expect's moment shows
};

// Marks at the very top of size_t, so that no real step index meets them. They must also differ
// from Builder::kNone, which is -2.
constexpr size_t kEnd = static_cast<size_t>(-1), kMiddle = static_cast<size_t>(-3);
const char* const kBetweenSteps =
    "a check between steps sees nothing: put it right after an expect (the caller's screen as the text came) or "
    "after the last step (the end of the call)";

struct Test {
    std::string name;
    std::vector<Line> lines;
};

// The setup lines are kept once and played again for each test, before the test's own lines.
struct Parsed {
    std::vector<Line> setup;
    std::vector<Test> tests;
};

// Splits every line before sorting them into tests, so a broken quote or escape anywhere fails the
// whole script. What the statements mean is not looked at here; Builder does that.
Parsed read_script(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ScriptError{0, "cannot read the script"};
    Parsed p;
    std::string text;
    int n = 0;
    std::vector<Line> all;
    while (std::getline(in, text)) {
        Line l;
        l.number = ++n;
        l.source = text;
        l.words = split(l);
        if (!l.words.empty()) all.push_back(std::move(l));
    }
    for (Line& l : all) {
        if (l.words[0].text == "test") {
            std::string name;
            // The name is its words joined by single blanks, so extra blanks between bare words do
            // not count.
            for (size_t i = 1; i < l.words.size(); ++i) name += (i > 1 ? " " : "") + l.words[i].text;
            if (name.empty()) error(l, "a test needs a name");
            // Names must differ because ScriptOptions::only picks a test by its name.
            for (const Test& t : p.tests)
                if (t.name == name) error(l, "a second test named \"" + name + "\"");
            p.tests.push_back({name, {}});
        } else if (p.tests.empty()) {
            p.setup.push_back(std::move(l));
        } else {
            p.tests.back().lines.push_back(std::move(l));
        }
    }
    if (p.tests.empty()) {
        // The test is named after the file without its directory and last extension:
        // dir/greet.v2.txt gives greet.v2. With no slash, npos + 1 wraps to 0 and the whole path
        // is kept.
        std::string stem = path.substr(path.rfind('/') + 1);
        stem = stem.substr(0, stem.rfind('.'));
        // The lines move from setup to the test because Builder::setup() refuses steps and checks,
        // while Builder::line() takes them.
        p.tests.push_back({stem, std::move(p.setup)});
        // A moved-from vector has no promised content; clearing it makes sure the lines are not
        // played twice.
        p.setup.clear();
    }
    return p;
}

// Builds one test's call and checks from its lines.
class Builder {
public:
    Builder(const std::string& script_dir, const ScriptOptions& o) : script_dir_(script_dir), options_(o), call_(o.door) {
        // An empty directory must become ".", or resolved() would make /name out of name.
        files_dir_ = o.files_dir.empty() ? "." : o.files_dir;
        door_ = o.door;
    }

    void setup(const Line& l) {
        if (!setup_line(l)) error(l, "only setting up goes before the first test: \"" + l.words[0].text + "\"");
    }

    // The order of the three matters: dropfile is both a setup statement and a check, and
    // setup_line() claims it only when a kind of file follows. check_line() comes last and reports
    // a word that nobody knows.
    void line(const Line& l) {
        if (setup_line(l)) {
            // Checks may stand among the setup lines, but once a step is counted the call's setup
            // is closed.
            if (steps_ > 0) error(l, "setting up comes before the steps");
            return;
        }
        if (step_line(l)) return;
        check_line(l);
    }

    // After the last line: a check after the last step sees the end of the
    // call (a screen check right after an expect still sees that moment); a
    // check between steps sees nothing.
    void finish() {
        // Only now is the number of steps known. With send "x" and then exit 0 as the last lines,
        // the check holds kMiddle and steps_before 1; steps_ is 1 too, so it moves to kEnd. Had
        // another step followed, it would be an error. After this loop no check holds kMiddle.
        for (Check& c : checks_) {
            if (c.at_step == kEnd) continue;
            const bool last = c.steps_before == steps_;
            if (!last && (c.at_step == kMiddle || !c.screen))
                throw ScriptError{c.line, c.at_step == kMiddle ? kBetweenSteps
                                                              : "right after an expect only the caller's screen can be "
                                                                "seen; this check is of the end of the call"};
            if (c.at_step == kMiddle || !c.screen) c.at_step = kEnd;
        }
    }

    Call& call() { return call_; }
    const std::vector<Check>& checks() const { return checks_; }
    const std::string& door() const { return door_; }

private:
    // Gives word i, or ends the line with an error saying what was expected there; what completes
    // the sentence "... needs ...".
    std::string arg(const Line& l, size_t i, const char* what) {
        if (i >= l.words.size()) error(l, std::string("\"") + l.words[0].text + "\" needs " + what);
        return l.words[i].text;
    }
    // n is the number of words allowed, counting the statement's own first word. The message names
    // the first one too many.
    void no_more(const Line& l, size_t n) {
        if (l.words.size() > n) error(l, "\"" + l.words[n].text + "\" is one word too many");
    }

    // Returns false, with nothing changed, for a line that is not setup, so that the caller can
    // try it as something else. A setup line with bad words throws.
    bool setup_line(const Line& l) {
        const std::string& w = l.words[0].text;
        if (w == "door") {
            door_ = resolved(script_dir_, arg(l, 1, "the door's program"));
            no_more(l, 2);
            call_ = rebuilt(door_);
        } else if (w == "option") {
            for (size_t i = 1; i < l.words.size(); ++i) call_.option(l.words[i].text), options_seen_.push_back(l.words[i].text);
        } else if (w == "argument") {
            for (size_t i = 1; i < l.words.size(); ++i) call_.argument(l.words[i].text), arguments_seen_.push_back(l.words[i].text);
        } else if (w == "env") {
            call_.env(arg(l, 1, "a name"), arg(l, 2, "a value"));
            no_more(l, 3);
        } else if (w == "put") {
            std::string text = arg(l, 2, "the file's text");
            if (l.words.size() > 3) {
                if (l.words[3].text != "times") error(l, "put NAME TEXT, or put NAME TEXT times N");
                const int n = number(l, arg(l, 4, "a number"));
                const std::string once = text;
                // Starts at 1 because text already holds the first copy: times 3 adds two more.
                for (int i = 1; i < n; ++i) text += once;
                no_more(l, 5);
            }
            call_.file(arg(l, 1, "a file name"), text);
        } else if (w == "copy") {
            const std::string name = arg(l, 1, "a file name");
            const std::string from = resolved(files_dir_, l.words.size() > 2 ? l.words[2].text : name);
            no_more(l, 3);
            // Opened only to find out now, with a line number to report, whether the file can be
            // read; the Call is given the path.
            std::ifstream f(from, std::ios::binary);
            if (!f) error(l, "cannot read " + from);
            call_.copy(name, from);
        } else if (w == "dropfile" && l.words.size() > 1 && is_dropfile_kind(l.words[1].text)) {
            dropfile(l);
        } else if (w == "terminal") {
            const std::string size = arg(l, 1, "a size, such as 80x25");
            const size_t x = size.find('x');
            if (x == std::string::npos) error(l, "\"" + size + "\" is not a size such as 80x25");
            // number() refuses an empty or unclean half, so 80x and 80x25x are both errors.
            call_.screen_size(number(l, size.substr(0, x)), number(l, size.substr(x + 1)));
            no_more(l, 2);
        } else if (w == "start") {
            call_.start(arg(l, 1, "a date and time \"YYYY-MM-DD HH:MM:SS\""));
            no_more(l, 2);
        } else if (w == "limit") {
            call_.limit(duration(l, arg(l, 1, "a time")));
            no_more(l, 2);
        } else {
            return false;
        }
        return true;
    }

    // The same call for another program (a `door` line after other setup).
    Call rebuilt(const std::string& door) {
        Call c(door);
        for (const std::string& o : options_seen_) c.option(o);
        for (const std::string& a : arguments_seen_) c.argument(a);
        return c;
    }

    void dropfile(const Line& l) {
        const std::string kind = l.words[1].text;
        const std::string k = lower(kind);
        Caller caller;
        std::string at, bytes;
        bool from_file = false;
        // Fields may come in any order, and a later one of the same name wins. split() has made
        // name="Jo Smith" one word, so cutting at the first = leaves the whole value, further =
        // signs included.
        for (size_t i = 2; i < l.words.size(); ++i) {
            const std::string& field = l.words[i].text;
            if (field == "from") {
                const std::string path = resolved(files_dir_, arg(l, i + 1, "a file"));
                std::ifstream f(path, std::ios::binary);
                if (!f) error(l, "cannot read " + path);
                std::stringstream ss;
                ss << f.rdbuf();
                bytes = ss.str();
                // A flag of its own, since a file that is read may be empty. Once it is set the
                // bytes are used as they are and the caller's fields play no part; at still
                // counts.
                from_file = true;
                // Steps over the file's name, which would otherwise be read as a field.
                ++i;
                continue;
            }
            const size_t eq = field.find('=');
            if (eq == std::string::npos) error(l, "\"" + field + "\" should be a field=value");
            const std::string name = field.substr(0, eq), value = field.substr(eq + 1);
            if (name == "name") caller.name = value;
            else if (name == "location") caller.location = value;
            else if (name == "ansi") caller.ansi = yes(l, value);
            else if (name == "minutes") caller.minutes = number(l, value);
            else if (name == "page") caller.page_length = number(l, value);
            else if (name == "security") caller.security = number(l, value);
            else if (name == "node") caller.node = number(l, value);
            else if (name == "local") caller.local = yes(l, value);
            else if (name == "at") at = value;
            else error(l, "a drop file has no field \"" + name + "\"");
        }
        if (!from_file) {
            if (k == "door.sys") bytes = door_sys(caller);
            else if (k == "door32.sys") bytes = door32_sys(caller);
            else if (k == "pcboard.sys") bytes = pcboard_sys(caller);
            else error(l, "a drop file of " + kind + " needs \"from FILE\": the kit writes DOOR.SYS, DOOR32.SYS and PCBOARD.SYS");
        }
        call_.dropfile(kind, bytes, at);
    }

    bool step_line(const Line& l) {
        const std::string& w = l.words[0].text;
        static const char* const actions[] = {"hangup", "sighup", "sigint", "sigkill", "stall", "resume"};
        // Index of the step's own word: 0, or 2 after "at TIME". All later positions are counted
        // from it.
        size_t first = 0;
        if (w == "at") {
            call_.at(duration(l, arg(l, 1, "a time")));
            first = 2;
            if (l.words.size() <= 2) error(l, "\"at\" needs a step after its time");
        }
        const std::string& s = l.words[first].text;
        // Closes a step other than expect or ends. words counts from the step's own word: for at
        // 5s send "x", first is 2 and took(2) allows four words. A check that follows sees no
        // moment of its own until finish() decides.
        const auto took = [&](size_t words) {
            no_more(l, first + words);
            ++steps_;
            moment_ = kMiddle;
            return true;
        };
        if (s == "expect") {
            call_.expect(arg(l, first + 1, "a text"));
            no_more(l, first + 2);
            ++steps_;
            // The index of the expect just added, which the Result later takes to give the screen
            // and bytes of that moment.
            moment_ = call_.steps().size() - 1;
            return true;
        }
        if (s == "send") {
            call_.send(arg(l, first + 1, "a text"));
            return took(2);
        }
        if (s == "wait") {
            call_.wait(duration(l, arg(l, first + 1, "a time")));
            return took(2);
        }
        if (s == "key") {
            uint16_t word = 0;
            const std::string name = arg(l, first + 1, "a key's name");
            // Called for its answer alone, so that an unknown key is an error of this line; word
            // merely receives the result.
            if (!detail::key_word(name, word)) error(l, "no key is called \"" + name + "\"");
            call_.key(name);
            return took(2);
        }
        if (s == "sigterm") {
            if (l.words.size() > first + 1) {
                if (l.words[first + 1].text != "grace") error(l, "sigterm takes \"grace TIME\" or nothing");
                call_.sigterm_grace(duration(l, arg(l, first + 2, "a time")));
                return took(3);
            }
            call_.sigterm();
            return took(1);
        }
        // Steps that take no words. A new one needs both its name in actions and its call below,
        // or it would be counted without being played.
        for (const char* a : actions) {
            if (s != a) continue;
            if (s == "hangup") call_.hangup();
            if (s == "sighup") call_.sighup();
            if (s == "sigint") call_.sigint();
            if (s == "sigkill") call_.sigkill();
            if (s == "stall") call_.stall();
            if (s == "resume") call_.resume();
            return took(1);
        }
        if (s == "ends") {
            if (first) error(l, "\"at\" cannot go with \"ends\"");
            if (l.words.size() > 1) {
                if (l.words[1].text != "within") error(l, "ends takes \"within TIME\" or nothing");
                call_.ends_within(duration(l, arg(l, 2, "a time")));
                no_more(l, 3);
                ++steps_;
            }
            // Checks from here on see the end of the call. A bare ends is not counted as a step,
            // so a check just before it may still be the last; ends within TIME is counted.
            moment_ = kEnd;
            return true;
        }
        if (first) error(l, "\"" + s + "\" is no step for \"at\"");
        return false;
    }

    // A screen check: `shows TEXT [in colour N [on M]]`, `lacks TEXT`,
    // `row N is TEXT`, `row N shows TEXT`, from word `i` on.
    std::function<Verdict(const Screen&)> screen_check(const Line& l, size_t i, const std::string& what) {
        const std::string verb = arg(l, i, "shows, lacks or row");
        if (verb == "shows" || verb == "lacks") {
            const std::string text = arg(l, i + 1, "a text");
            if (verb == "lacks") {
                no_more(l, i + 2);
                // Text and label are copied into the function, since both locals are gone when it
                // runs after the call.
                return [text, what](const Screen& s) { return lacks(s, text, what); };
            }
            if (l.words.size() == i + 2) return [text, what](const Screen& s) { return shows(s, text, what); };
            // At least one more word is known to be there, so the empty description is never
            // shown.
            if (arg(l, i + 2, "") != "in" || arg(l, i + 3, "colour") != "colour")
                error(l, "after the text: \"in colour N\" or \"in colour N on M\"");
            const int fg = number(l, arg(l, i + 4, "a colour number"));
            // Stays -1 when no background was named. In screen shows "Hi" in colour 4 on 1, i is
            // 1, so the 4 is word 5 (i + 4) and the 1 is word 7 (i + 6).
            int bg = -1;
            if (l.words.size() > i + 5) {
                if (l.words[i + 5].text != "on") error(l, "\"on M\" for the background");
                bg = number(l, arg(l, i + 6, "a colour number"));
                no_more(l, i + 7);
            }
            return [text, fg, bg, what](const Screen& s) { return shows_in_colour(s, text, fg, bg, what); };
        }
        if (verb == "row") {
            const int row = number(l, arg(l, i + 1, "a row number"));
            const std::string how = arg(l, i + 2, "is or shows");
            const std::string text = arg(l, i + 3, "a text");
            no_more(l, i + 4);
            if (how == "is") return [row, text, what](const Screen& s) { return row_is(s, row, text, what); };
            if (how == "shows") return [row, text, what](const Screen& s) { return row_shows(s, row, text, what); };
            error(l, "row N is TEXT, or row N shows TEXT");
        }
        error(l, "a screen shows, lacks or has a row: \"" + verb + "\"");
    }

    // A text check: `has TEXT`, `lacks TEXT`, `is TEXT`, `is empty`.
    std::function<Verdict(const std::string&)> text_check(const Line& l, size_t i, const std::string& what) {
        const std::string verb = arg(l, i, "has, lacks or is");
        const Word text = l.words.size() > i + 1 ? l.words[i + 1] : Word{};
        if (l.words.size() <= i + 1) error(l, "\"" + verb + "\" needs a text");
        no_more(l, i + 2);
        if (verb == "has") return [text, what](const std::string& t) { return has(t, text.text, what); };
        if (verb == "lacks") return [text, what](const std::string& t) { return lacks(t, text.text, what); };
        if (verb == "is") {
            // Bare empty means no text at all; is "empty" in quotes asks for the word itself.
            const std::string expected = !text.quoted && text.text == "empty" ? "" : text.text;
            return [expected, what](const std::string& t) { return is(t, expected, what); };
        }
        error(l, "has, lacks or is: \"" + verb + "\"");
    }

    void check_line(const Line& l) {
        const std::string& w = l.words[0].text;
        // A check written before any step sees the end of the call.
        const size_t at = moment_ == kNone ? kEnd : moment_;
        // The flag is set for the two kinds that can be seen at an expect; finish() moves the
        // others to the end or refuses them.
        Check c{l.number, l.source, at, nullptr, steps_, w == "screen" || w == "caller"};
        if (w == "screen") {
            auto f = screen_check(l, 1, "the caller's screen");
            c.run = [f](const Result& r, size_t step) {
                // finish() has ruled out kMiddle by now, so a step other than kEnd is an expect's
                // index.
                return f(step == kEnd ? r.caller_screen() : r.screen_at_step(step));
            };
        } else if (w == "caller") {
            const std::string verb = arg(l, 1, "got or never got");
            // The word never pushes the rest along by one: TEXT is word 3 instead of 2.
            const bool never = verb == "never";
            if (never && arg(l, 2, "got") != "got") error(l, "caller never got TEXT");
            if (!never && verb != "got") error(l, "caller got TEXT, or caller never got TEXT");
            const std::string text = arg(l, never ? 3 : 2, "a text");
            no_more(l, never ? 4 : 3);
            c.run = [text, never](const Result& r, size_t step) {
                const std::string got =
                    step == kEnd ? r.caller_text() : detail::text_of(r.caller_bytes_at_step(step));
                return never ? lacks(got, text, "what the caller got") : has(got, text, "what the caller got");
            };
        } else {
            if (w == "local") {
                auto f = screen_check(l, 1, "the local screen");
                c.run = [f](const Result& r, size_t) {
                    // Without a local screen to look at, even a lacks check fails, rather than
                    // passing on nothing.
                    if (!r.local_screen_seen()) return Verdict{false, "the door did not end of itself, so its local screen was not seen"};
                    return f(r.local_screen());
                };
            } else if (w == "exit") {
                const int code = number(l, arg(l, 1, "an exit code"));
                no_more(l, 2);
                c.run = [code](const Result& r, size_t) { return exit_code_is(r, code); };
            } else if (w == "stderr") {
                auto f = text_check(l, 1, "the door's standard error");
                c.run = [f](const Result& r, size_t) { return f(r.stderr_text()); };
            } else if (w == "log") {
                auto f = text_check(l, 1, "the call log");
                c.run = [f](const Result& r, size_t) { return f(r.call_log()); };
            } else if (w == "file") {
                const std::string name = arg(l, 1, "a file name");
                const std::string verb = arg(l, 2, "has, lacks, is, gone or exists");
                const std::string what = "the door's file " + name;
                if (verb == "gone" || verb == "exists") {
                    no_more(l, 3);
                    const bool gone = verb == "gone";
                    c.run = [name, gone, what](const Result& r, size_t) {
                        const bool there = r.files().count(name) > 0;
                        // Passes when the file is there and should exist, or is not there and
                        // should be gone. An empty Verdict counts as passed.
                        if (there != gone) return Verdict{};
                        return Verdict{false, what + (gone ? " should be gone, but it is there" : " should be there, but it is not")};
                    };
                } else {
                    auto f = text_check(l, 2, what);
                    c.run = [f, name, what](const Result& r, size_t) {
                        // Tested first, so that a missing file gets a verdict of its own, even for
                        // lacks, and at() is not asked for a name it does not hold.
                        if (!r.files().count(name)) return Verdict{false, what + " is not there"};
                        return f(r.files().at(name));
                    };
                }
            } else if (w == "dropfile") {
                dropfile_check(l, c);
            } else {
                error(l, "no such statement: \"" + w + "\"");
            }
        }
        checks_.push_back(std::move(c));
    }

    // Fills in c.run only; check_line() adds the check to the list.
    void dropfile_check(const Line& l, Check& c) {
        const std::string verb = arg(l, 1, "unchanged, gone, line N is TEXT or FIELD is VALUE");
        // Run before a check reads the drop file, so that a file the door removed is reported as
        // gone and not as a wrong value.
        const auto there = [](const Result& r) -> Verdict {
            if (r.dropfile_exists()) return {};
            return Verdict{false, "the drop file is gone after the call"};
        };
        if (verb == "unchanged" || verb == "gone") {
            no_more(l, 2);
            const bool gone = verb == "gone";
            c.run = [gone, there](const Result& r, size_t) {
                if (gone) return r.dropfile_exists() ? Verdict{false, "the drop file should be gone, but it is there"} : Verdict{};
                if (Verdict v = there(r); !v) return v;
                return is(r.dropfile(), r.dropfile_before(), "the drop file after the call");
            };
            return;
        }
        if (verb == "line") {
            const int n = number(l, arg(l, 2, "a line number"));
            if (arg(l, 3, "is") != "is") error(l, "dropfile line N is TEXT");
            const std::string text = arg(l, 4, "a text");
            no_more(l, 5);
            c.run = [n, text, there](const Result& r, size_t) {
                if (Verdict v = there(r); !v) return v;
                return is(dropfile_line(r.dropfile(), n), text, "line " + std::to_string(n) + " of the drop file");
            };
            return;
        }
        static const char* const fields[] = {"display", "printer", "page_bell", "caller_alarm", "sysop_next",
                                             "time_credit", "time_added", "minutes_left"};
        bool known = false;
        // A misspelt field is refused while the script is read, before any door is run. The name
        // goes to pcboard_field() as written, so a field added here must be known there too.
        for (const char* f : fields) known = known || verb == f;
        if (!known) error(l, "a PCBOARD.SYS has no field \"" + verb + "\"");
        if (arg(l, 2, "is") != "is") error(l, "dropfile FIELD is VALUE");
        const std::string value = arg(l, 3, "a value");
        no_more(l, 4);
        c.run = [verb, value, there](const Result& r, size_t) {
            if (Verdict v = there(r); !v) return v;
            return is(pcboard_field(r.dropfile(), verb), value, "the drop file's " + verb);
        };
    }

    static constexpr size_t kNone = static_cast<size_t>(-2);

    std::string script_dir_, files_dir_, door_;
    ScriptOptions options_;
    Call call_;
    // Kept beside call_ so that rebuilt() can repeat them, in order, on the new Call that a door
    // line makes.
    std::vector<std::string> options_seen_, arguments_seen_;
    std::vector<Check> checks_;
    // Steps counted so far. line() uses it to close the setup, and each Check notes it for
    // finish().
    size_t steps_ = 0;
    size_t moment_ = kNone;  // what a check here sees: an expect's index, the end, or nothing
};

// Writes path:line: message, or path: message when the line is 0.
ScriptOutcome failed_outcome(const std::string& name, const std::string& path, const ScriptError& e) {
    return {name, false, path + (e.line ? ":" + std::to_string(e.line) : "") + ": " + e.message + "\n"};
}

}  // namespace

// Lists the names without building or running anything, so a test with a wrong statement is listed
// as well. On an error the list comes back empty and problem is set; otherwise problem is left
// untouched.
std::vector<std::string> script_tests(const std::string& path, std::string& problem) {
    std::vector<std::string> names;
    try {
        // The Parsed lives as long as the loop because the loop binds directly to its member; a
        // function returning a reference to tests would not extend its life.
        for (const Test& t : read_script(path).tests) names.push_back(t.name);
    } catch (const ScriptError& e) {
        problem = path + (e.line ? ":" + std::to_string(e.line) : "") + ": " + e.message;
    }
    return names;
}

// Each chosen test goes through the same order: setup lines, its own lines, finish(), the call,
// then the checks against its Result. A test that fails does not stop the ones after it.
std::vector<ScriptOutcome> run_script(const std::string& path, const ScriptOptions& options) {
    Parsed parsed;
    try {
        parsed = read_script(path);
    } catch (const ScriptError& e) {
        // No test is known yet, so the single failure carries the script's path as its name.
        return {failed_outcome(path, path, e)};
    }
    const std::string dir = directory_of(path);
    std::vector<ScriptOutcome> outcomes;
    for (const Test& t : parsed.tests) {
        if (!options.only.empty() && t.name != options.only) continue;
        // A new Builder for each test, so nothing set up or counted in one reaches the next. A
        // wrong setup line is therefore reported by every test that runs.
        Builder b(dir, options);
        try {
            for (const Line& l : parsed.setup) b.setup(l);
            for (const Line& l : t.lines) b.line(l);
            b.finish();
            // Asked only after all lines, since a door line may stand in the setup or in the test.
            if (b.door().empty()) throw ScriptError{0, "no door to run: give --door=PROGRAM or a door line"};
        } catch (const ScriptError& e) {
            outcomes.push_back(failed_outcome(t.name, path, e));
            continue;
        }
        if (options.keep) b.call().keep();
        const Result r = b.call().run();
        ScriptOutcome o{t.name, true, ""};
        // Trouble with the call fails the test, but the checks still run, so one report shows
        // both.
        if (!r.problems().empty()) {
            o.passed = false;
            o.report += path + ": the call:\n" + r.verdict().message;
        }
        for (const Check& c : b.checks()) {
            const Verdict v = c.run(r, c.at_step);
            if (v) continue;
            o.passed = false;
            std::string source = c.source;
            while (!source.empty() && std::isspace(static_cast<unsigned char>(source.front()))) source.erase(0, 1);
            o.report += path + ":" + std::to_string(c.line) + ": " + source + "\n" + v.message + "\n";
        }
        if (!r.directory().empty()) o.report += "the call's directory: " + r.directory() + "\n";
        outcomes.push_back(std::move(o));
    }
    // A file without this test must not pass for a run without failures. With no name asked for,
    // the list cannot be empty, as read_script() gives at least one test.
    if (outcomes.empty() && !options.only.empty())
        outcomes.push_back({options.only, false, path + ": no test named \"" + options.only + "\"\n"});
    return outcomes;
}

}  // namespace doorkit_test
