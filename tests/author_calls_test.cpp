// The dk_ calls for door authors, on a remote call with the simulated
// clock: key waits that answer the key, yes/no and numbers that answer the
// answer, colours inside formatted text, a screen by the caller's graphics
// and the minutes left now; each of them ended by every reason a call ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/doorkit.h"
#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/door_call.h"
#include "tests/fixtures/key_words.h"
#include "tests/runner.h"

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;
using namespace fixtures;

namespace {

using Keys = std::vector<std::pair<uint64_t, uint16_t>>;  // time, BIOS key word

// Key and host event times in a script are nanoseconds: ms(20) is 20,000,000.
uint64_t ms(uint64_t n) { return n * 1000000ull; }

constexpr const char* kAnyKey = nullptr;  // dk_wait_key rather than dk_wait_keys

// A remote call as open_door leaves it, with display_file's buffer.
void open_door_for_screens(flag_t with_graphics = 0) {
    // Static, because the screen is shown after this function has returned and the buffer must
    // still exist then.
    static char buffer[2048];
    open_remote_door(with_graphics);
    set_display_buffer(buffer);
}

}  // namespace

// Runs each case as a call of its own, with the caller's bytes and the sysop's keys scripted
// separately. The answer is checked inside the door, and afterwards the caller must have received
// nothing.
TEST(KeyChoice, AWaitAnswersTheKeyPressedAndPassesOverKeysWithoutACharacter) {
    struct Case {
        const char* name;
        const char* keys;                 // kAnyKey, or dk_wait_keys's set
        std::vector<pc::LineEvent> sent;  // by the caller
        Keys local;                       // at the local keyboard
        int answer;
        int then;                         // what a dk_wait_key after it answers; 0: none asked
    };
    // dk_wait_key answers the character as typed, while dk_wait_keys answers in the set's
    // spelling: "n" against "YN" gives 'N', and "Y" against "yn" gives 'y'. In "\x1b[Aq" against
    // "ABQ" the A belongs to the cursor key, so the answer is 'Q'. Where a case has a then value,
    // the second wait shows that the first took no more than its own key.
    const Case cases[] = {
        {"any key from the caller", kAnyKey, {caller_sends(20ms, "x")}, {}, 'x', 0},
        {"any key at the local keyboard", kAnyKey, {}, {{ms(20), key::a}}, 'a', 0},
        {"Enter", kAnyKey, {caller_sends(20ms, "\r")}, {}, 13, 0},
        {"the caller's cursor key is no answer, nor is any byte of it", kAnyKey,
         {caller_sends(20ms, "\x1b[A"), caller_sends(50ms, "z")}, {}, 'z', 0},
        {"a sequence split by the line", kAnyKey,
         {caller_sends(20ms, "\x1b["), caller_sends(40ms, "11~"), caller_sends(60ms, "z")}, {}, 'z', 0},
        {"the caller's NUL and scan code", kAnyKey, {caller_sends(20ms, std::string("\0\x3b", 2) + "z")}, {}, 'z', 0},
        {"a local function key the kit leaves alone", kAnyKey, {}, {{ms(20), key::f7}, {ms(40), key::b}}, 'b', 0},
        {"a sysop key the kit handles", kAnyKey, {caller_sends(60ms, "z")}, {{ms(20), key::f9}}, 'z', 0},
        {"Esc on its own", kAnyKey, {caller_sends(20ms, "\x1b"), caller_sends(2s, "z")}, {}, 27, 'z'},
        {"Esc and a key straight after it", kAnyKey, {caller_sends(20ms, "\x1bq")}, {}, 27, 0},
        {"the local Esc", kAnyKey, {}, {{ms(20), 0x011B}}, 27, 0},
        {"a letter of the set in either case", "YN", {caller_sends(20ms, "xn")}, {}, 'N', 0},
        {"the set's own spelling", "yn", {caller_sends(20ms, "Y")}, {}, 'y', 0},
        {"the final byte of a cursor key is not the letter", "ABQ", {caller_sends(20ms, "\x1b[Aq")}, {}, 'Q', 0},
        {"a cursor key is not Esc", "Q\x1b", {caller_sends(20ms, "\x1bOB"), caller_sends(50ms, "q")}, {}, 'Q', 0},
        {"Esc in the set", "Q\x1b", {caller_sends(20ms, "\x1b")}, {}, 27, 0},
        {"an Esc not in the set is passed over", "YN",
         {caller_sends(20ms, "\x1b"), caller_sends(1s, "y")}, {}, 'Y', 0},
        {"Enter in the set", "\r", {caller_sends(20ms, "x \r")}, {}, 13, 0},
        {"after the answer the rest waits", "Y", {caller_sends(20ms, "yk")}, {}, 'Y', 'k'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = c.sent});
        s.script.keys = c.local;
        s.body = [&c] {
            open_remote_door();
            check("answer", c.keys ? dk_wait_keys(c.keys) : dk_wait_key(), c.answer);
            // Asked only where the script still has a key to give, since a further wait would
            // otherwise have nothing to answer it.
            if (c.then) check("the next key", dk_wait_key(), c.then);
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, "") << "a key wait echoes nothing";
    }
}

TEST(KeyChoice, AnEscAnswersOnceAQuarterSecondShowsNoSequenceFollows) {
    // The ESC at tick 40; the wait answers at the fifth tick after it, a "["
    // within four keeps it a sequence, and the call's end is not held up.
    struct Case {
        const char* name;
        std::vector<pc::LineEvent> sent;
        int answer;
        uint64_t answered_tick;
    };
    // The extra 1 ms puts each event just inside its tick rather than on the edge. A lone ESC at
    // 40 is answered at 45. With "[A" arriving at 44 it becomes a cursor key, and the wait goes on
    // until the q at 60.
    const Case cases[] = {
        {"nothing after it", {caller_sends(tick_time(40) + 1ms, "\x1b")}, 27, 45},
        {"[ four ticks after it", {caller_sends(tick_time(40) + 1ms, "\x1b"), caller_sends(tick_time(44) + 1ms, "[A"),
                                   caller_sends(tick_time(60) + 1ms, "q")}, 'Q', 60},
        // The F8 at tick 42, the wait looking once a tick meanwhile.
        {"the sysop's F8 while it is not known yet", {caller_sends(tick_time(40) + 1ms, "\x1b")}, DK_DROPPED, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = c.sent});
        // F8 comes just after tick 42 starts, and the wait sees it at its next look, tick 43. That
        // is two ticks before the pending ESC would have been answered.
        if (c.answer == DK_DROPPED) s.script.keys = {{pc::tick_time_ns(42) + ms(1), key::f8}};
        s.body = [&c] {
            open_remote_door();
            check("answer", dk_wait_keys("Q\x1b"), c.answer);
            // Read straight after the wait returns, so the tick shows when it ended and not merely
            // what it answered.
            check("tick when answered", pc::bios_ticks(), c.answered_tick);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(KeyChoice, AWaitOfMinutesSleepsToItsMinuteMarksAndWakesAtOnceForTheKey) {
    // As the line editor does: at the prompt from 10:00:30 for 3 min 20 s,
    // the machine wakes about its minute marks and the inactivity bells,
    // not once a tick (over 3600 waits), and the key ends it that moment.
    constexpr uint64_t kAt = 200'000'000'000ull;
    // Both kinds of wait must sleep this way, so the same call is played once for any key and once
    // for a set.
    for (const char* keys : {kAnyKey, "YN"}) {
        SCOPED_TRACE(keys ? keys : "any key");
        Scenario s = remote_call({.script = {caller_sends(std::chrono::nanoseconds(kAt), "n")}});
        // Starting at half past the minute puts three minute marks inside the 200 s wait, at 30,
        // 90 and 150 s.
        s.machine.start = "2026-03-02 10:00:30";
        s.body = [keys] {
            open_remote_door();
            // Taken after the door is open, so that the machine's waits during opening are not
            // counted.
            const uint64_t waits = pc::machine().waits();
            check("answer", keys ? dk_wait_keys(keys) : dk_wait_key(), keys ? 'N' : 'n');
            check("ms when the wait ended", pc::machine().now_ns() / 1000000, kAt / 1000000);
            // At least one wait shows that the machine slept instead of spinning; at most 40
            // leaves room for the minute marks and the bells, but not for a wait on every tick.
            check_between("waits", pc::machine().waits() - waits, uint64_t{1}, uint64_t{40});
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

// Crosses five waiting calls with five ways a call ends, 25 runs in all. Each must answer
// DK_DROPPED with DUMP_USER set, at the second its reason takes effect.
TEST(AuthorCalls, EveryWaitAnswersDkDroppedForEveryReasonACallEnds) {
    struct Call {
        const char* name;
        std::function<int()> wait;
        const char* last_sent;  // what the caller got last, once the call is over
    };
    std::string page;
    // Thirty lines are more than a screen holds, so dk_show_screen stops at its More prompt and
    // waits there.
    for (int i = 1; i <= 30; ++i) page += "line " + std::to_string(i) + "\r\n";
    const Call calls[] = {
        {"dk_wait_key", [] { return dk_wait_key(); }, ""},
        {"dk_wait_keys", [] { return dk_wait_keys("YN"); }, ""},
        {"dk_ask_yn", [] { return dk_ask_yn("Go on? ", 1); }, "Go on? Enter=yes "},
        {"dk_ask_number", [] {
             // Starts at a value the call could have stored itself, within 1 to 9, and must still
             // be 7 afterwards: a dropped call leaves the caller's number alone.
             int32_t n = 7;
             const int answer = dk_ask_number("How many? ", 1, 9, &n);
             check("number untouched", n, 7);
             return answer;
         }, "How many? (1-9) "},
        // The More prompt is erased however its wait ends.
        {"dk_show_screen, at More", [] { return dk_show_screen("LONG"); }, "\b \b"},
    };
    enum Reason { already_set, carrier_lost_, time_used_up, sysops_f8, sigterm };
    const struct {
        const char* name;
        Reason reason;
        uint64_t ended_s;  // at once; the tenth missing carrier sample; 10:02:00; the key; the signal
    } reasons[] = {{"already set", already_set, 0}, {"carrier lost", carrier_lost_, 5},
                   {"time used up", time_used_up, 90}, {"the sysop's F8", sysops_f8, 3},
                   {"the board's SIGTERM", sigterm, 3}};
    for (const Call& call : calls) {
        for (const auto& r : reasons) {
            SCOPED_TRACE(std::string(call.name) + ", " + r.name);
            Scenario s = remote_call();
            s.machine.start = "2026-03-02 10:00:30";
            s.files["LONG.TXT"] = page;
            // The carrier goes at 1 s but the call ends at 5 s, because it takes ten missing
            // samples to count as lost.
            if (r.reason == carrier_lost_) s.script.line.push_back(modem_lines(1s, {.dcd = 0}));
            if (r.reason == sysops_f8) s.script.keys = {{ms(3000), key::f8}};
            if (r.reason == sigterm) s.script.host = {{ms(3000), "TERM"}};
            s.body = [&call, &r] {
                open_door_for_screens();
                // Set before the call is made, so the wait must return at once, at second 0,
                // without sending its prompt.
                if (r.reason == already_set) DUMP_USER = 1;
                // One minute left at 10:00:30 is 0 at 10:01 and -1 at 10:02. The call ends at the
                // second mark, 90 s on, so 0 minutes left does not yet end it.
                if (r.reason == time_used_up) min_left = 1;  // -1 left at 10:02
                check("answer", call.wait(), DK_DROPPED);
                check("DUMP_USER", DUMP_USER, 1);
                // The division drops the fraction, so the wait may end anywhere within the
                // expected second.
                check("s when the wait ended", pc::machine().clock().host_ns() / 1000000000, r.ended_s);
                // Only running out of time may set time_expired; the other four reasons leave it
                // 0, which tells them apart from it.
                check("time_expired", time_expired, r.reason == time_used_up ? 1 : 0);
            };
            const auto o = run(s);
            // Nothing is asked once the caller must go: no line end after
            // the prompt, no second prompt.
            if (r.reason == already_set) {
                EXPECT_EQ(o.caller, "");
            } else if (r.reason != carrier_lost_ && r.reason != sigterm) {
                const std::string tail = call.last_sent;
                // Compares only the end of what was sent, since the page's lines come before the
                // More prompt. The min keeps the subtraction from wrapping round when the caller
                // got less than the tail.
                EXPECT_EQ(o.caller.substr(o.caller.size() - std::min(o.caller.size(), tail.size())), tail);
            }
        }
    }
}

// Plays the typed line against the prompt and compares everything the caller received, so the
// echo, the default shown and each repeated prompt are checked along with the answer.
TEST(AuthorCalls, YesOrNoAnswersTheFirstWordAndAsksAgainForAnythingElse) {
    struct Case {
        const char* name;
        int16_t default_yes;
        std::string typed;
        int answer;
        std::string caller;  // echo and prompts, no graphics
        const char* next;    // the word get_nextpar takes afterwards; null: none
    };
    // The default decides both the hint and what a bare Enter means. A word that is neither yes
    // nor no brings the whole prompt again, so "maybe", "sure", "y" gives three prompts and then
    // 1. In "y ns" only the first word is used up, and get_nextpar later gives the other in
    // capitals.
    const Case cases[] = {
        {"Enter takes yes", 1, "\r", 1, "Go on? Enter=yes \r\n", nullptr},
        {"Enter takes no", 0, "\r", 0, "Go on? Enter=no \r\n", nullptr},
        {"yes over a default no", 0, "yes\r", 1, "Go on? Enter=no yes\r\n", nullptr},
        {"n over a default yes", 1, "n\r", 0, "Go on? Enter=yes n\r\n", nullptr},
        {"blanks before the word", 1, "  no\r", 0, "Go on? Enter=yes   no\r\n", nullptr},
        {"anything else asks again", 0, "maybe\rsure\ry\r", 1,
         "Go on? Enter=no maybe\r\nGo on? Enter=no sure\r\nGo on? Enter=no y\r\n", nullptr},
        {"a stacked answer keeps the rest", 0, "y ns\r", 1, "Go on? Enter=no y ns\r\n", "NS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = typed(20ms, c.typed)});
        s.body = [&c] {
            open_remote_door();
            check("answer", dk_ask_yn("Go on? ", c.default_yes), c.answer);
            // Called in every case, so the cases without a next word also show that the question
            // left nothing behind. par is looked at only when a word was found.
            const bool more = get_nextpar() != 0;
            check("a word left", more, c.next != nullptr);
            if (c.next) check("the word left", std::string(par), c.next);
        };
        EXPECT_EQ(run(s).caller, c.caller);
    }
}

// Each refused line brings the prompt again, so the expected text holds one prompt per line typed,
// and the last line is the number accepted.
TEST(AuthorCalls, ANumberIsTakenOnlyWithinItsBounds) {
    struct Case {
        const char* name;
        int32_t low, high;
        std::string typed;
        int32_t number;
        std::string caller;  // no graphics
    };
    // The hint is written "1-100", but "-5 to 5" once a bound is negative. Bounds given as 10 and
    // 1 are shown and applied as 1 to 10. Blanks around a number are allowed, so " 7 " is 7, while
    // "4 2" is refused. A number too long for 32 bits is refused like any other out of bounds, and
    // INT32_MIN itself is accepted.
    const Case cases[] = {
        {"within", 1, 100, "42\r", 42, "Guess? (1-100) 42\r\n"},
        {"the bounds themselves, after one either side", 1, 100, "0\r101\r100\r", 100,
         "Guess? (1-100) 0\r\nGuess? (1-100) 101\r\nGuess? (1-100) 100\r\n"},
        {"an empty line, words, a blank inside", 1, 9, "\rtwo\r4 2\r 7 \r", 7,
         "Guess? (1-9) \r\nGuess? (1-9) two\r\nGuess? (1-9) 4 2\r\nGuess? (1-9)  7 \r\n"},
        {"signs", -5, 5, "--1\r+3\r", 3, "Guess? (-5 to 5) --1\r\nGuess? (-5 to 5) +3\r\n"},
        {"bounds in either order", 10, 1, "-1\r1\r", 1, "Guess? (1-10) -1\r\nGuess? (1-10) 1\r\n"},
        {"too many digits for any bound", 0, INT32_MAX, "99999999999999\r5\r", 5,
         "Guess? (0-2147483647) 99999999999999\r\nGuess? (0-2147483647) 5\r\n"},
        {"the whole 32-bit range", INT32_MIN, INT32_MAX, "-2147483648\r", INT32_MIN,
         "Guess? (-2147483648 to 2147483647) -2147483648\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = typed(20ms, c.typed)});
        s.body = [&c] {
            open_remote_door();
            int32_t n = 0;
            // The answer 1 says that a number was taken; the number itself comes back through n,
            // which starts at 0 so that a value never stored would show.
            check("answer", dk_ask_number("Guess? ", c.low, c.high, &n), 1);
            check("number", n, c.number);
        };
        EXPECT_EQ(run(s).caller, c.caller);
    }
}

TEST(AuthorCalls, TheQuestionsOfAnAnsiCallerAreInColourAndTheColourBeforeComesBack) {
    // The 5 and its Enter answer the number question; the second Enter alone takes the default
    // yes.
    Scenario s = remote_call({.script = typed(20ms, "5\r\r")});
    s.body = [] {
        open_remote_door(1);
        // A colour other than the usual 7, so that bringing back a fixed colour instead of the
        // previous one would fail.
        color(3);
        int32_t n = 0;
        check("number", dk_ask_number("N? ", 1, 9, &n), 1);
        check("yes", dk_ask_yn("Ok? ", 1), 1);
        check("text_attr", text_attr, 3);
    };
    // Colour 3 goes out as 0;36;40. Each question then sends yellow for its text, green for its
    // hint and 0;36;40 again before the typed answer, so the echo is already in the door's own
    // colour.
    EXPECT_EQ(run(s).caller,
              "\x1b[0;36;40m"
              "\x1b[1;33;40mN? \x1b[1;32;40m(1-9) \x1b[0;36;40m5\r\n"
              "\x1b[1;33;40mOk? \x1b[1;32;40mEnter=yes \x1b[0;36;40m\r\n");
}

// Runs every format for an ANSI and a plain caller and expects the same answer from both, so
// colour codes never count towards it. For a plain caller text_attr must stay 7 as well.
TEST(ColourFormat, ColourCodesDoWhatColorDoesWhereTheyStandAndNothingForAPlainCaller) {
    struct Case {
        const char* name;
        std::function<int()> op;
        int answer;
        std::string ansi;   // what an ANSI caller gets
        std::string plain;  // what a caller without graphics gets
        uint8_t attr_after;  // text_attr afterwards, ANSI caller
    };
    // Formats that must be refused. The last has a good colour code before its bad conversion, and
    // since the caller must get nothing at all, the code may not go out before the whole format is
    // found good.
    const char* const not_literal[] = {"%n", "%1$d", "%y", "a%", "{yellow}%hhs"};
    // The answer counts formatted characters, not colour bytes: "Hello, JOHN!" is 12. "{{" gives
    // one brace, and a name must match exactly, so {Red} and {yelow} stay as text. A NUL is
    // counted but not sent: "a%cb" with 0 answers 3 while the caller gets "ab".
    const Case cases[] = {
        {"names and a conversion", [] { return dk_printf("{yellow}Hello, {white}%s{yellow}!", "JOHN"); }, 12,
         "\x1b[1;33;40mHello, \x1b[1;37;40mJOHN\x1b[1;33;40m!", "Hello, JOHN!", 14},
        {"numbers and the two-word names", [] { return dk_printf("{0}a{17}b{light green}c{dark gray}d{9}"); }, 4,
         "\x1b[0ma\x1b[0;31;47mb\x1b[1;32;40mc\x1b[1;30;40md\x1b[1;34;40m", "abcd", 9},
        {"a code an argument brings is text", [] { return dk_printf("%s|%c", "{red}x", '{'); }, 8, "{red}x|{",
         "{red}x|{", 7},
        {"braces that are no code", [] { return dk_printf("{{red} {yelow} {18} {} {Red} {  } {"); }, 34,
         "{red} {yelow} {18} {} {Red} {  } {", "{red} {yelow} {18} {} {Red} {  } {", 7},
        {"conversions between codes",
         [] {
             // Each star takes an argument of its own: 4 is the width for 7, and 2 the precision
             // that cuts "xyz" to "xy". %hhu keeps the low byte of 300, which is 300 - 256 = 44.
             return dk_printf("{cyan}%5d|%-3s|%.2f|%x|%%|%*d|%.*s|%lld|%zu|%hhu{reset}", 42, "ab", 3.14159, 255, 4, 7, 2,
                              "xyz", -9000000000LL, size_t{12}, 300);
         },
         45, "\x1b[0;36;40m   42|ab |3.14|ff|%|   7|xy|-9000000000|12|44\x1b[0m",
         "   42|ab |3.14|ff|%|   7|xy|-9000000000|12|44", 0},
        {"a NUL it formats is left out", [] { return dk_printf("a%cb", 0); }, 3, "ab", "ab", 7},
        {"%n, numbered arguments and unknown conversions are refused, nothing sent",
         [&not_literal] {
             int n = 0;
             // A format that is not refused makes the case answer 0 instead of -1, so all five and
             // the null format must fail for it to pass.
             for (const char* f : not_literal)
                 if (dk_printf(f, &n, 1) != -1) return 0;
             return dk_printf(nullptr);
         },
         -1, "", "", 7},
    };
    for (const Case& c : cases) {
        for (const flag_t ansi : {flag_t{1}, flag_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + (ansi ? ", ANSI caller" : ", plain caller"));
            Scenario s = remote_call();
            s.body = [&c, ansi] {
                open_remote_door(ansi);
                check("answer", c.op(), c.answer);
                check("text_attr", text_attr, ansi ? c.attr_after : 7);
            };
            EXPECT_EQ(run(s).caller, ansi ? c.ansi : c.plain);
        }
    }
}

TEST(ColourFormat, TheSysopSeesTheTextInTheColoursTheCallerGets) {
    for (const flag_t ansi : {flag_t{1}, flag_t{0}}) {
        SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
        Scenario s = remote_call();
        s.body = [ansi] {
            open_remote_door(ansi);
            // place_cursor counts from 1 and the observed screen from 0, so the text starts at row
            // 0, column 0.
            place_cursor(1, 1);
            // The G comes from an argument, yet must take the light green in force where its
            // conversion stands.
            dk_printf("{yellow}Y{light green}%s{red on grey}R", "G");
        };
        const auto o = run(s);
        EXPECT_EQ(o.row(0).substr(0, 3), "YGR");
        // Yellow is attribute 0x0E and light green 0x0A. For a plain caller the sysop's copy stays
        // 0x07 throughout, because the codes do nothing there either.
        EXPECT_EQ(o.attr(0, 0), ansi ? 0x0E : 0x07);
        EXPECT_EQ(o.attr(0, 1), ansi ? 0x0A : 0x07);
        EXPECT_EQ(o.attr(0, 2), ansi ? 0x11 : 0x07);
    }
}

TEST(ColourFormat, ALongConversionIsSentWholeOrNotAtAll) {
    const std::string text(5000, 'x');
    struct Case {
        const char* name;
        std::vector<uint32_t> refused;
        int answer;
        std::string caller;
    };
    // 5002 is the 5000 x's with "<" and ">" around them. The conversion needs 5001 bytes with its
    // terminating NUL, so that is the size refused; then not even the yellow or the "<" ahead of
    // it may be sent.
    const Case cases[] = {
        {"whole, past the transmit queue", {}, 5002, "\x1b[1;33;40m<" + text + ">"},
        {"the memory for it refused", {5001}, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.bps = 2400});
        s.machine.fail_alloc_sizes = c.refused;
        s.body = [&c, &text] {
            open_remote_door(1);
            check("answer", dk_printf("{yellow}<%s>", text.c_str()), c.answer);
            close_comm();
        };
        EXPECT_EQ(run(s).caller, c.caller);
    }
}

// An ANSI caller gets the .ANS file if there is one and the .TXT otherwise. A plain caller gets
// only the .TXT, even when just the .ANS exists, and a failure names the .TXT in both cases.
TEST(ScreenByGraphics, AScreenIsShownInTheFormTheCallersTerminalTakes) {
    struct Case {
        const char* name;
        flag_t ansi;
        const char* screen;                  // as the door names it
        std::vector<std::string> files;      // present in the directory
        int answer;
        std::string caller;                  // after the line end display_file starts with
    };
    const Case cases[] = {
        {"ANSI caller, both there", 1, "MYDOOR", {"MYDOOR.ANS", "MYDOOR.TXT"}, 1, "<MYDOOR.ANS>"},
        {"plain caller, both there", 0, "MYDOOR", {"MYDOOR.ANS", "MYDOOR.TXT"}, 1, "<MYDOOR.TXT>"},
        {"ANSI caller, only the plain one", 1, "MYDOOR", {"MYDOOR.TXT"}, 1, "<MYDOOR.TXT>"},
        {"plain caller, only the ANSI one", 0, "MYDOOR", {"MYDOOR.ANS"}, 0,
         "\a\r\nERROR: Unable to open: MYDOOR.TXT"},
        {"neither", 1, "MYDOOR", {}, 0, "\a\r\nERROR: Unable to open: MYDOOR.TXT"},
        {"a name in small letters", 1, "welcome", {"welcome.ans", "WELCOME.ANS"}, 1, "<welcome.ans>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call();
        // Each file holds its own name in angle brackets, so what the caller receives shows which
        // file was opened. That is how "welcome.ans" is told from "WELCOME.ANS" when both are
        // there.
        for (const auto& f : c.files) s.files[f] = "<" + f + ">";
        s.body = [&c] {
            open_door_for_screens(c.ansi);
            check("answer", dk_show_screen(c.screen), c.answer);
        };
        // The line end comes first even when no file can be opened, so it is expected in every
        // case.
        EXPECT_EQ(run(s).caller, "\r\n" + c.caller);
    }
}

// Moves the clock on and checks the minutes left twice, once from dk_minutes_left and once in the
// line display_time draws, so the two cannot drift apart.
TEST(MinutesLeft, TheMinutesLeftNowFollowTheClockAsDisplayTimeShowsThem) {
    struct Case {
        const char* name;
        const char* start;
        int16_t minutes_at_open, credit;
        uint32_t seconds_later;
        int left;
    };
    // Minutes are counted by the clock's minute, not by 60 s elapsed: from 10:00:59 one second
    // costs a minute, from 10:00:00 59 seconds cost none. 23:58:40 plus 145 s is 00:01:05, three
    // minutes on, so 27 of 30 are left. With credit it is 30 + 10 - 2 = 38.
    const Case cases[] = {
        {"at open", "2026-12-22 10:00:00", 30, 0, 0, 30},
        {"a second later at the minute's end", "2026-12-22 10:00:59", 30, 0, 1, 29},
        {"seconds play no part", "2026-12-22 10:00:00", 30, 0, 59, 30},
        {"over midnight", "2026-12-22 23:58:40", 30, 0, 145, 27},
        {"with credit granted", "2026-12-22 10:00:00", 30, 10, 120, 38},
        {"the last minute", "2026-12-22 10:00:00", 2, 0, 120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.machine.start = c.start;
        s.body = [&c] {
            display = 1;
            min_left = c.minutes_at_open;
            // Stamped before the delays, so that the minutes used are counted from the scenario's
            // start time.
            stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
            time_credit = c.credit;
            for (uint32_t i = 0; i < c.seconds_later; ++i) pc::delay(1000);
            check("dk_minutes_left", dk_minutes_left(), c.left);
            display_time();
        };
        const auto o = run(s);
        // The space in front of the number keeps a shorter one from matching the end of a longer
        // one, as "8 left" would match in "38 left".
        EXPECT_NE(o.row(0).find(" " + std::to_string(c.left) + " left"), std::string::npos) << o.row(0);
    }
}
