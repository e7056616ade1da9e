// Keys from the local keyboard and the caller, the line editor, stacked
// commands, prompts and key waits, on a remote call with the simulated
// clock: keys in, bytes to the caller and cmdline/par out.
#include <gtest/gtest.h>

#include <cstring>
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


// Key times in a script are in nanoseconds, so ms(10) gives 10,000,000. The LineEvent times of the
// caller are written with chrono literals instead, which is why both notations stand side by side
// in the cases.
uint64_t ms(uint64_t n) { return n * 1000000ull; }

}  // namespace

// The checks run after one inkey() call per expected row, because inkey() reports through its
// return value and through the globals key_source, scan_code and extended_key, which the following
// poll overwrites. A key value of 0 is therefore ambiguous by itself: source 0 means nothing was
// there, source 2 means the caller sent a NUL.
TEST(KeySources, EachPollTakesOneKeyLocalFirstWithItsSourceAndScanCode) {
    struct Poll {
        // The scan code sits in the high byte, so F5 gives 0x3F00. The extended mark is 1 for a
        // local function key but stays 0 for a caller's NUL and scan code pair, although both come
        // back as key 13.
        int16_t key, source, scan, extended;
    };
    struct Case {
        const char* name;
        Keys keys;
        std::string caller;
        std::vector<Poll> polls;
    };
    // A caller's extended key takes two polls. For NUL, 48h the first poll returns 0 with source 2
    // and the second returns 13 with scan code 0x4800. An 0Eh in between costs a poll of its own
    // and leaves the pair open, so the a behind it is taken as scan code 0x6100. The strings that
    // hold a NUL need an explicit length, and the literals are split so that a hex escape does not
    // swallow the next letter.
    const Case cases[] = {
        {"local F5", {{ms(10), key::f5}}, "", {{13, 1, 0x3F00, 1}, {0, 0, 0, 0}}},
        {"local Enter", {{ms(10), key::enter}}, "", {{13, 1, 0, 0}}},
        {"local Ctrl-K", {{ms(10), key::ctrl_k}}, "", {{11, 1, 0, 0}}},
        {"local key wins over a waiting caller byte", {{ms(20), key::a}}, "b", {{97, 1, 0, 0}, {98, 2, 0, 0}}},
        {"caller NUL and scan code", {}, std::string("\0\x48", 2), {{0, 2, 0, 0}, {13, 2, 0x4800, 0}}},
        {"caller NUL, 0Eh skipped, then the scan code", {}, std::string("\0\x0e" "a", 3),
         {{0, 2, 0, 0}, {0, 2, 0, 0}, {13, 2, 0x6100, 0}}},
        {"a caller's scan code lasts until the next poll", {}, std::string("\0\x3b" "c", 3),
         {{0, 2, 0, 0}, {13, 2, 0x3B00, 0}, {99, 2, 0, 0}}},
        {"no key anywhere", {}, "", {{0, 0, 0, 0}}},
        {"a caller's escape sequence comes byte by byte", {}, "\x1b[A", {{27, 2, 0, 0}, {91, 2, 0, 0}, {65, 2, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = {caller_sends(10ms, c.caller)}});
        s.script.keys = c.keys;
        s.body = [&c] {
            open_remote_door();
            // Everything scripted has arrived by the time of the first poll, so the order of
            // results shows priority and not arrival: the caller's b was sent at 10 ms and the
            // local a only came at 20 ms, yet a is returned first.
            pc::delay(100);
            for (size_t i = 0; i < c.polls.size(); ++i) {
                const std::string n = "poll " + std::to_string(i + 1) + " ";
                check(n + "key", inkey(), c.polls[i].key);
                check(n + "key_source", key_source, c.polls[i].source);
                check(n + "scan_code", scan_code, c.polls[i].scan);
                check(n + "extended_key", extended_key, c.polls[i].extended);
            }
        };
        run(s);
    }
}

// The caller's z is waiting the whole time, and it must neither be returned nor consumed by the
// local-only functions. The closing sio_getbyte() proves that it is still in the receive path.
TEST(KeySources, KeystatAndGetkeyReadOnlyTheLocalKeyboard) {
    Scenario s = remote_call({.script = {caller_sends(10ms, "z")}});
    s.script.keys = {{ms(20), key::f5}, {ms(20), key::a}};
    s.body = [] {
        open_remote_door();
        pc::delay(100);
        check("keystat of F5", keystat(), 2);
        check("local_key", get_local_key(), 13);
        // Cleared by hand so that the 1 found after getkey() can only have been set by that call.
        // The same reset before the second getkey() shows that an empty poll does not write
        // key_source at all.
        key_source = 0;
        check("getkey", getkey(), 97);
        check("key_source after getkey", key_source, 1);
        key_source = 0;
        check("getkey with only the caller's byte", getkey(), 0);
        check("key_source unchanged", key_source, 0);
        // An empty poll does clear local_key, unlike key_source, so the 97 of the key before it
        // does not linger.
        check("local_key after an empty poll", local_key, 0);
        check("the caller's byte is still there", sio_getbyte(), 'z');
    };
    run(s);
}

// The window is 19 ticks, about one second, to either side of tick 7605. If the key did not
// restart the count, the time-out would come at tick 5605, far below the lower bound of 7586.
TEST(KeySources, ALocalKeyRestartsTheInactivityCount) {
    // Without keys a silent call is timed out at tick 5605 (Watchdog tests);
    // a sysop's key at tick 2000 restarts the five minutes.
    Scenario s = remote_call();
    s.script.keys = {{pc::tick_time_ns(2000), key::a}};
    s.body = [] {
        open_remote_door();
        // This first call takes the key pressed at tick 2000. The calls after it find no more keys
        // and wait until timed_out is set.
        wait_keypress();
        while (!timed_out) wait_keypress();
        check_between("tick of the time-out", pc::bios_ticks(), uint64_t{2000 + 5605 - 19},
                      uint64_t{2000 + 5605 + 19});
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

// The echo and the stored line are compared separately because they differ on purpose: letters are
// echoed as typed while get_cmdline() stores capitals, and the Enter that ends the line is not
// echoed.
TEST(LineInput, KeysInGiveEchoAndCmdline) {
    struct Case {
        const char* name;
        std::string typed;  // by the caller
        Keys keys;          // at the local keyboard
        std::string echo;   // to the caller
        std::string cmdline;
    };
    // cmdline has 128 bytes, so 127 letters fit beside the terminator. Of the 130 typed here the
    // last three are refused, with one BEL for each, and Enter is still accepted on the full line.
    const std::string long_line(130, 'x');
    // Erasing one letter sends backspace, space, backspace, so ab and a backspace echo as ab, BS,
    // space, BS and leave A. A function key ends the line if no sysop action takes it: after the
    // caller's NUL and 3Bh the c is not read into the line, while the handled F9 lets the typing
    // go on.
    const Case cases[] = {
        {"letters and Enter", "abc\r", {}, "abc", "ABC"},
        {"backspace on an empty line sends nothing", "\b\bq\r", {}, "q", "Q"},
        {"backspace takes the last letter", "ab\b\r", {}, "ab\b \b", "A"},
        {"controls and FFh are ignored", "a\x1b\tb\xff\x01" "c\r", {}, "abc", "ABC"},
        {"DEL erases like Backspace", "jonh\x7f\x7fhn\r", {}, "jonh\b \b\b \bhn", "JOHN"},
        {"DEL on an empty line sends nothing", "\x7fq\r", {}, "q", "Q"},
        {"a full line refuses with a BEL", long_line + "\r", {}, std::string(127, 'x') + "\a\a\a",
         std::string(127, 'X')},
        {"a caller's function key ends the line", std::string("ab\0\x3b" "c\r", 6), {}, "ab", "AB"},
        {"a local function key nobody handles ends the line", "ab", {{ms(200), key::f1}}, "ab", "AB"},
        {"a sysop key that is handled does not end the line", "ab\r", {{ms(10), key::f9}}, "ab", "AB"},
        {"local Ctrl-K is ignored", "a", {{ms(100), key::ctrl_k}, {ms(150), key::b}, {ms(160), key::enter}}, "ab", "AB"},
        {"caller and local keys interleaved", "b",
         {{ms(10), key::a}, {ms(30), key::c}, {ms(50), key::enter}}, "abc", "ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = typed(20ms, c.typed)});
        s.script.keys = c.keys;
        s.body = [&c] {
            open_remote_door();
            get_cmdline();
            check("cmdline", std::string(cmdline), c.cmdline);
            // The full line is the case that matters here: 127 letters put the terminator in the
            // very last byte, index 127.
            check("terminated inside its 128 bytes", std::memchr(cmdline, 0, sizeof cmdline) != nullptr, true);
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, c.echo);
        EXPECT_TRUE(o.failures.empty());
    }
}

// What SyncTERM sends for its cursor keys (A-D), Home, End, Insert, PgUp,
// PgDn and F1-F12, between the letters of a name.
std::string syncterm_keys() {
    // Nine sequences end in a letter or @ straight after the bracket. The loop adds fourteen with
    // a two-digit parameter and a tilde, such as ESC [ 1 1 ~ for n = 11, so both forms are
    // covered, with and without parameter bytes.
    std::string keys = "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K\x1b[@\x1b[V\x1b[U";
    for (int n = 11; n <= 24; ++n) keys += "\x1b[" + std::to_string(n) + "~";
    return keys;
}

// The line editor has to swallow a sequence whether its bytes come singly, in one burst or split
// between two sends. The same cases fix what happens when a sequence is not completed: the ESC and
// whatever was already swallowed are gone, and the bytes that come later count as typing.
TEST(LineInput, ACallersEscapeSequencesLeaveNothingInTheLine) {
    struct Case {
        const char* name;
        std::vector<pc::LineEvent> sent;  // by the caller
        Keys keys;                        // at the local keyboard
        std::string echo;                 // to the caller
        std::string cmdline;
    };
    // With twenty parameter digits the first sixteen are swallowed and the sequence is given up,
    // so the remaining four and the tilde are typed: a1111~. A backspace inside a sequence ends it
    // and still erases, which turns ab into A. Sequences are followed for the caller's bytes
    // alone: the sysop's Esc is ignored and his [ and A are stored, and a sysop's a that falls
    // between the caller's ESC and [A is stored without breaking the sequence.
    const Case cases[] = {
        {"SyncTERM's keys, byte by byte", typed(20ms, "jo" + syncterm_keys() + "hn\r"), {}, "john", "JOHN"},
        {"SyncTERM's keys in one burst", {caller_sends(20ms, "jo" + syncterm_keys() + "hn\r")}, {}, "john", "JOHN"},
        {"Left, Right, Up and an SS3 Down", typed(20ms, "jo\x1b[D\x1b[Chn\x1b[A\x1bOB\r"), {}, "john", "JOHN"},
        {"xterm's SS3 keys with a parameter", typed(20ms, "a\x1bO2Pb\r"), {}, "ab", "AB"},
        {"split after the ESC", {caller_sends(20ms, "jo\x1b"), caller_sends(40ms, "[Dhn\r")}, {}, "john", "JOHN"},
        {"split inside the parameters", {caller_sends(20ms, "jo\x1b[2"), caller_sends(40ms, "4~hn\r")}, {}, "john",
         "JOHN"},
        {"an ESC alone is ignored and what comes late is typed",
         {caller_sends(20ms, "jo\x1b"), caller_sends(500ms, "[Dhn\r")}, {}, "jo[Dhn", "JO[DHN"},
        {"a sequence cut short: its late rest is typed", {caller_sends(20ms, "jo\x1b["), caller_sends(500ms, "Dhn\r")},
         {}, "joDhn", "JODHN"},
        {"ESC and another key: the key is typed", typed(20ms, "a\x1bxb\r"), {}, "axb", "AXB"},
        {"a control inside a sequence ends it and acts", typed(20ms, "ab\x1b[1\b\r"), {}, "ab\b \b", "A"},
        {"after 16 parameter bytes the rest is typed", typed(20ms, "a\x1b[" + std::string(20, '1') + "~\r"), {},
         "a1111~", "A1111~"},
        {"the sysop's Esc, [ and A are keys, not a sequence", {},
         {{ms(20), 0x011B}, {ms(25), 0x1A5B}, {ms(30), 0x1E41}, {ms(35), key::enter}}, "[A", "[A"},
        {"a sysop's key inside a caller's sequence",
         {caller_sends(20ms, "\x1b"), caller_sends(40ms, "[A"), caller_sends(60ms, "\r")}, {{ms(30), key::a}}, "a",
         "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = c.sent});
        s.script.keys = c.keys;
        s.body = [&c] {
            open_remote_door();
            get_cmdline();
            check("cmdline", std::string(cmdline), c.cmdline);
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, c.echo);
        // A refused character would ring, so this also shows that no byte of a sequence was
        // offered to a full line.
        EXPECT_EQ(o.bells, 0);
    }
}

TEST(LineInput, EachByteOfASequenceMustFollowWithinFourTicks) {
    // Counted on the BIOS tick count: four ticks between two bytes (220 ms at
    // least) keep the sequence going, five (275 ms at most) end it. At
    // midnight the count starts again from 0.
    struct Case {
        const char* name;
        const char* start;  // the simulated clock at boot
        Time first;         // ESC, or ESC [
        Time second;        // the rest
        const char* first_bytes;
        const char* rest;
        std::string cmdline;
    };
    // The extra 1 ms puts both sends just past a tick boundary, so the tick counts read differ by
    // exactly 4 or 5. In time, [A is swallowed and only x remains; too late, [A is typed as well.
    // When the [ had already been swallowed it does not come back, hence AX and not [AX. The
    // midnight pair is only 100 ms apart, about two ticks, and a plain difference of the two
    // counts would go wrong when the count restarts.
    const Case cases[] = {
        {"[ four ticks after the ESC", "", tick_time(40) + 1ms, tick_time(44) + 1ms, "\x1b", "[Ax\r", "X"},
        {"[ five ticks after the ESC", "", tick_time(40) + 1ms, tick_time(45) + 1ms, "\x1b", "[Ax\r", "[AX"},
        {"the final byte four ticks after the [", "", tick_time(40) + 1ms, tick_time(44) + 1ms, "\x1b[", "Ax\r",
         "X"},
        {"the final byte five ticks after the [", "", tick_time(40) + 1ms, tick_time(45) + 1ms, "\x1b[", "Ax\r",
         "AX"},
        {"across midnight", "2026-12-22 23:59:59", 850ms, 950ms, "\x1b", "[Ax\r", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = {caller_sends(c.first, c.first_bytes), caller_sends(c.second, c.rest)}});
        s.machine.start = c.start;
        s.body = [&c] {
            open_remote_door();
            get_cmdline();
            check("cmdline", std::string(cmdline), c.cmdline);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

// Bytes above 7Fh are accepted as letters and symbols, with FFh as the exception seen in the
// editor's own cases. Capitalising works on pairs of the code page, for example 81h to 9Ah, and a
// byte without a capital must pass through unchanged.
TEST(LineInput, Cp437LettersAreStoredAndGetCmdlineCapitalisesTheirPairs) {
    struct Case {
        const char* name;
        std::string typed;
        std::string cmdline;
    };
    const Case cases[] = {
        // ë has no capital in CP437; Ü is one already.
        {"Zoë Ünal", "Zo\x89 \x9anal\r", "ZO\x89 \x9aNAL"},
        {"every pair", "\x81\x82\x84\x86\x87\x91\x94\xa4\xe5\xed\r",
         "\x9a\x90\x8e\x8f\x80\x92\x99\xa5\xe4\xe8"},
        // α, π, µ, τ, δ and ε have no capital in CP437; Σ and Φ are capitals.
        {"Greek letters", "\xe0\xe3\xe4\xe6\xe7\xe8\xeb\xee\r", "\xe0\xe3\xe4\xe6\xe7\xe8\xeb\xee"},
        {"symbols, box drawing and FEh", "\x9c\xb3\xe1\xfe\r", "\x9c\xb3\xe1\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = typed(20ms, c.typed)});
        s.body = [&c] {
            open_remote_door();
            get_cmdline();
            check("cmdline", std::string(cmdline), c.cmdline);
        };
        const auto o = run(s);
        // The caller sees the bytes as typed, without the closing CR; the capitals exist only in
        // cmdline.
        EXPECT_EQ(o.caller, c.typed.substr(0, c.typed.size() - 1));
    }
}

TEST(LineInput, ANameTypedBeforeTheDoorOpenedArrivesWhole) {
    // The caller's client sends the answer as the door starts; opening the
    // port (RBR read, FIFO reset) loses none of it.
    for (const bool fifos : {true, false}) {
        SCOPED_TRACE(fifos ? "16550A" : "8250");
        Scenario s = remote_call({.fifos = fifos, .script = {caller_sends(1ms, "john\r")}});
        s.body = [] {
            // The wait stands before the port is opened, so the bytes sent at 1 ms are already on
            // their way when open_remote_door() sets up the UART.
            pc::delay(100);
            open_remote_door();
            get_cmdline();
            check("cmdline", std::string(cmdline), "JOHN");
        };
        EXPECT_EQ(run(s).caller, "john");
    }
}

TEST(LineInput, InterleavedCallerAndLocalKeysKeepTheirOrder) {
    // Local a, caller b, local c, caller d, then Enter from the caller.
    Scenario s = remote_call({.script = {caller_sends(20ms, "b"), caller_sends(40ms, "d"), caller_sends(60ms, "\r")}});
    s.script.keys = {{ms(10), key::a}, {ms(30), key::c}};
    s.body = [] {
        open_remote_door();
        char line[16];
        // input() is called directly here, and the line keeps its small letters. The capitals seen
        // in the other tests are therefore the work of get_cmdline().
        input(line, sizeof line);
        check("line", std::string(line), "abcd");
        // The wait wakes for each key as it comes, not a tick later.
        check_between("ms when the line is in", pc::machine().now_ns() / 1000000, uint64_t{0}, uint64_t{61});
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "abcd");
}

// A buffer of four bytes holds three letters and the terminator, so d, e and f are refused with a
// BEL apiece. The size passed to input() counts the terminator.
TEST(LineInput, SmallBuffersStayTerminatedAndTheEchoIsOnTheLocalScreenToo) {
    Scenario s = remote_call({.script = typed(20ms, "abcdef\r")});
    s.body = [] {
        open_remote_door();
        // Filled with question marks so that a zero in the last byte must have been written by
        // input().
        char line[4] = {'?', '?', '?', '?'};
        input(line, sizeof line);
        // Compares the whole buffer by length; a comparison as a C string would stop at the
        // terminator and not show where it lies.
        check("line", std::string(line, sizeof line), std::string("abc\0", 4));
    };
    const auto o = run(s);
    EXPECT_EQ(o.caller, "abc\a\a\a");
    EXPECT_EQ(o.row(0), "abc");
    EXPECT_EQ(o.bells, 3);
}

// The three letters are taken off the caller's screen again, with one backspace, space, backspace
// for each, while cmdline keeps YES for the program to use.
TEST(LineInput, GetCmdlineRawErasesAfterTheLine) {
    Scenario s = remote_call({.script = typed(20ms, "yes\r")});
    s.body = [] {
        open_remote_door();
        get_cmdline_raw(3);
        check("cmdline", std::string(cmdline), "YES");
    };
    EXPECT_EQ(run(s).caller, "yes\b \b\b \b\b \b");
}

// Spaces and semicolons both separate words, and a run of them counts as one separator, also at
// the start and end of the line. The splitter keeps its place between calls in cmdline_parsing and
// marks the line in cmdline[0], so the caller of get_nextpar() must not expect the text of cmdline
// to survive the first call.
TEST(StackedCommands, TheWordSplitterTakesOneWordPerCall) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"R;5 NS", {"R", "5", "NS"}},
        {";;X;; Y  ", {"X", "Y"}},
        {"ONE", {"ONE"}},
        {" ; ;; ", {}},
        {"", {}},
        {"A;;;B", {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Scenario s;
        s.body = [&c] {
            std::strcpy(cmdline, c.line);
            // The line is copied straight into cmdline, past get_cmdline(), so the splitter's
            // position has to be reset by hand. Without this it could go on from where an earlier
            // line stopped.
            cmdline_parsing = 0;
            std::strcpy(par, "untouched");
            for (const auto& w : c.words) {
                check("get_nextpar", get_nextpar(), 1);
                check("par", std::string(par), w);
                // The mark 1 only says that the end has not been found yet. After the single word
                // ONE it is still 1, and the next call returns 0 and clears it.
                check("words may remain", cmdline[0], '\x01');
            }
            check("get_nextpar at the end", get_nextpar(), 0);
            check("cmdline emptied", cmdline[0], '\0');
            // The call that finds the end of a line with text in it rewrites par, even for a line
            // made of separators alone. A line that is empty from the start leaves par as it was,
            // and so does a further call after the end.
            const std::string after_end = c.line[0] ? "" : "untouched";
            check("par at the end", std::string(par), after_end);
            std::strcpy(par, "kept");
            check("get_nextpar again", get_nextpar(), 0);
            check("par left as it was", std::string(par), "kept");
        };
        run(s);
    }
}

TEST(StackedCommands, ANewLineStartsTheSplitterAfresh) {
    // One word taken from the first line; the second line's words come
    // from its start, not from where the first line stopped.
    Scenario s = remote_call({.script = {caller_sends(20ms, "first second\r"), caller_sends(200ms, "third\r")}});
    s.body = [] {
        open_remote_door();
        get_cmdline();
        check("first word", get_nextpar(), 1);
        check("par", std::string(par), "FIRST");
        // SECOND has not been fetched at this point and is dropped: reading a new line replaces
        // the old text and restarts the splitter, so the next word is THIRD.
        get_cmdline();
        check("after a new line", get_nextpar(), 1);
        check("par of the new line", std::string(par), "THIRD");
        check("nothing more", get_nextpar(), 0);
    };
    run(s);
}

// The typed y must follow the last colour code, which shows that the remembered colour is back
// before the echo starts and not merely after the line is read.
TEST(Prompts, EachPromptShowsItsTextsInTheirColoursAndReadsALine) {
    const std::string yellow = "\x1b[1;33;40m", green = "\x1b[1;32;40m", grey = "\x1b[0;37;40m";
    struct Case {
        const char* name;
        flag_t graphics;
        void (*ask)();
        std::string shown;  // before the echo of "y"
    };
    // The forms differ in where the colour is put back. get_defn() returns to grey before it adds
    // its (Enter=none? text, while get_defen() shows the same text in green and returns to grey
    // behind it. Without graphics the words are the same and no escape codes are sent.
    const Case cases[] = {
        {"get_def", 1, [] { get_def("Name? ", "(none) "); }, yellow + "Name? " + green + "(none) " + grey},
        {"get_defn", 1, [] { get_defn("City? ", "Here "); },
         yellow + "City? " + green + "Here " + grey + "(Enter=none? "},
        {"get_defen", 1, [] { get_defen("Note? "); }, yellow + "Note? " + green + "(Enter=none? " + grey},
        {"get_defyn, default no", 1, [] { get_defyn("More? ", 0); }, yellow + "More? " + green + "Enter=no " + grey},
        {"get_defyn, default yes", 1, [] { get_defyn("More? ", 1); }, yellow + "More? " + green + "Enter=yes " + grey},
        {"plain caller: no colour codes", 0, [] { get_defyn("More? ", 0); }, "More? Enter=no "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = typed(20ms, "y\r")});
        s.body = [&c] {
            open_remote_door(c.graphics);
            c.ask();
            check("cmdline", std::string(cmdline), "Y");
            // Attribute 7 is light grey on black, the colour that the grey code above selects.
            check("colour put back", get_text_attr(), 7);
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, c.shown + "y");
    }
}

// The other prompt cases end in grey, which a fixed reset would also give. Bright red, attribute
// 12, makes the difference visible: its code 1;31;40 is sent once by color() and again after the
// prompt has gone through yellow and green.
TEST(Prompts, TheRememberedColourComesBackAfterThePrompt) {
    Scenario s = remote_call({.script = typed(20ms, "\r")});
    s.body = [] {
        open_remote_door(1);
        color(12);
        get_def("Q ", "D ");
        check("text_attr", get_text_attr(), 12);
    };
    const auto o = run(s);
    EXPECT_EQ(o.caller, "\x1b[1;31;40m\x1b[1;33;40mQ \x1b[1;32;40mD \x1b[1;31;40m");
}

TEST(KeyWaits, ForceEnterWaitsForEnterAndErasesItsPrompt) {
    const std::string prompt = " Press (Enter) to continue: ";
    struct Case {
        const char* name;
        flag_t graphics;
        std::string typed;
        Keys keys;
        std::string erase;
    };
    std::string plain_erase, ansi_erase;
    // The prompt is 28 characters long. A round writes a space under the cursor and steps back two
    // columns, a net move of one to the left, so 28 rounds end in column 0. That first column gets
    // no space written, but the prompt itself begins with one, so the row ends up blank.
    for (int i = 0; i < 28; ++i) plain_erase += " \b\b", ansi_erase += " \x1b[2D";
    // The a and b before the Enter are dropped without an echo, since the expected output holds
    // nothing between the prompt and its erasure. Graphics callers get the cursor movement as ESC
    // [2D in place of two backspaces.
    const Case cases[] = {
        {"plain caller, Enter after other keys", 0, "ab\r", {}, plain_erase},
        {"graphics caller", 1, "\r", {}, ansi_erase},
        {"a local function key", 0, "", {{ms(50), key::f1}}, plain_erase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = typed(20ms, c.typed)});
        s.script.keys = c.keys;
        s.body = [&c] {
            open_remote_door(c.graphics);
            force_enter();
            // The key that ended the wait is used up, so it cannot answer the question that comes
            // next.
            check("no key left behind", inkey(), 0);
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, prompt + c.erase);
        EXPECT_EQ(o.row(0), "");
    }
}

// check_keypress() and check_CR() take one key and compare it, so a key that does not match is
// lost. wait_keypress() returns the key value, or 1 for a function key that no sysop action takes,
// and keeps waiting after one that is handled.
TEST(KeyWaits, CheckKeypressAndWaitKeypressTellKeysApart) {
    Scenario s = remote_call({.script = {caller_sends(20ms, "x"), caller_sends(40ms, std::string("\0\x48", 2)),
                                         caller_sends(60ms, "a")}});
    s.script.keys = {{ms(100), key::f1}, {ms(120), key::enter}, {ms(140), key::f5}, {ms(300), key::f9}, {ms(320), key::a}};
    s.body = [] {
        open_remote_door();
        // Brings in the caller's bytes sent up to 60 ms but stops short of the local F1 at 100 ms,
        // so the poll that must find nothing really has nothing to find.
        pc::delay(80);
        check("check_keypress for x", check_keypress('x'), 1);
        check("check_CR for a caller's extended key", check_CR(), 0);  // the NUL
        check("check_CR for its scan code", check_CR(), 1);
        // The a does not match, but it has been read all the same, which the empty poll after it
        // confirms.
        check("check_keypress for b finds a", check_keypress('b'), 0);
        check("the a is used up", inkey(), 0);
        check("wait_keypress: unhandled local F1", wait_keypress(), 1);
        check("wait_keypress: local Enter", wait_keypress(), 13);
        // check_CR() does not wait, so F5, pressed at 140 ms, has to be in the keyboard buffer
        // before it is called. inkey() reports F5 as 13 too, which means the value alone cannot
        // tell it from Enter.
        pc::delay(50);
        // F5 is the sysop's shell, never the Enter looked for.
        check("check_CR for a local F5", check_CR(), 0);
        check("wait_keypress goes on after a handled F9", wait_keypress(), 97);
    };
    run(s);
}

TEST(KeyWaits, WaitKeypressReturnsTheKeyValue) {
    Scenario s = remote_call({.script = {caller_sends(500ms, "a")}});
    s.body = [] {
        open_remote_door();
        check("wait_keypress", wait_keypress(), 97);
        check("source", key_source, 2);
        // 500 ms lies between two ticks: at about 54.9 ms a tick, the ninth falls near 494 ms and
        // the tenth near 549 ms. A wait that looked only once a tick would give 549.
        check("ms: woken by the byte, not by the next tick", pc::machine().now_ns() / 1000000, 500);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

// DUMP_USER is the common way out of the waiting functions, whatever set it. The result 1 from
// wait_keypress() is the same as for an unhandled function key, so a program has to look at
// DUMP_USER to tell the two apart.
TEST(KeyWaits, DumpUserEndsEveryWait) {
    struct Case {
        const char* name;
        void (*wait)();
        int reason;  // 0 already set, 1 carrier lost, 2 time used up, 3 the sysop's F8
    };
    const Case cases[] = {
        {"input, already set", [] {
             // Text is put in first to show that input() clears the whole buffer even when it
             // returns at once, so the program does not go on with an old answer.
             char line[8] = "junk";
             input(line, sizeof line);
             check("buffer zeroed", std::string(line, 8), std::string(8, '\0'));
         }, 0},
        {"input, carrier lost", [] { get_cmdline(); }, 1},
        {"input, time used up", [] { get_cmdline(); }, 2},
        {"wait_keypress, carrier lost", [] { check("result", wait_keypress(), 1); }, 1},
        {"wait_keypress, time used up", [] { check("result", wait_keypress(), 1); }, 2},
        {"force_enter, carrier lost", [] { force_enter(); }, 1},
        {"a prompt, time used up", [] { get_defyn("Go on? ", 1); }, 2},
        {"input, the sysop's F8", [] { get_cmdline(); }, 3},
        {"wait_keypress, the sysop's F8", [] { check("result", wait_keypress(), 1); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call();
        // Half past the minute puts the first minute mark 30 s after the start and the second at
        // 90 s, which is where the expected 90 comes from.
        s.machine.start = "2026-03-02 10:00:30";
        if (c.reason == 1) s.script.line = {modem_lines(1s, {.dcd = 0})};
        if (c.reason == 3) s.script.keys = {{ms(3000), key::f8}};
        s.body = [&c] {
            // At once; the tenth missing carrier sample; 10:02:00; the key.
            const uint64_t expected_s[] = {0, 5, 90, 3};
            open_remote_door();
            if (c.reason == 0) DUMP_USER = 1;
            // One minute left becomes 0 at 10:01 and -1 at 10:02. The call ends when the count
            // drops below zero, not when it reaches it.
            if (c.reason == 2) min_left = 1;  // -1 left at 10:02
            c.wait();
            check("DUMP_USER", DUMP_USER, 1);
            // Integer division cuts to whole seconds, so 3 stands for anything from 3.000 to 3.999
            // s.
            check("s when the wait ended", pc::machine().now_ns() / 1000000000, expected_s[c.reason]);
            // DUMP_USER alone does not give the reason; time_expired is set only when the minutes
            // ran out.
            check("time_expired", time_expired, c.reason == 2 ? 1 : 0);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

// The three cases share the same silent stretch and differ in what ends it. The number of waits
// guards the idle behaviour, and the time check guards the response: sleeping longer must not
// delay a key, a byte or the signal.
TEST(KeyWaits, ADoorWaitingMinutesSleepsToItsMinuteMarksAndWakesAtOnceForAKeyAByteOrSIGTERM) {
    // At the prompt from 10:00:30 to 3 min 20 s later: the inactivity beeps
    // of the second and third minute go out on their ticks, and the machine
    // wakes only about its minute marks (the counted minutes, the clock's)
    // until the key, the caller's CR or the board's SIGTERM, which end the
    // wait that very moment (SIGTERM through the carrier samples it hurries
    // through, host time standing still). Waking once a tick would be over
    // 3600 waits.
    struct Case {
        const char* name;
        int source;  // 0 a key, 1 a byte from the caller, 2 SIGTERM
    };
    const Case cases[] = {{"a local key", 0}, {"a byte from the caller", 1}, {"SIGTERM", 2}};
    // 200 s in nanoseconds, which is the 3 min 20 s after the start.
    constexpr uint64_t kAt = 200'000'000'000ull;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = {caller_sends(std::chrono::nanoseconds(kAt), c.source == 1 ? "\r" : "")}});
        s.machine.start = "2026-03-02 10:00:30";
        // The beeps are picked out of the port log below, so port accesses have to be recorded.
        s.machine.log_ports = true;
        if (c.source == 0) s.script.keys = {{kAt, key::enter}};
        if (c.source == 2) s.script.host = {{kAt, "TERM"}};
        s.body = [&c] {
            open_remote_door();
            // Taken after the door is open, so that waits made while opening it do not count
            // against the limit of 40.
            const uint64_t waits = pc::machine().waits();
            get_cmdline();
            // Host time is compared and not the simulated time, because the carrier samples after
            // SIGTERM advance the simulated clock while host time stands still.
            check("host ms when the wait ended", pc::machine().clock().host_ns() / 1000000, kAt / 1000000);
            check("DUMP_USER", DUMP_USER, c.source == 2 ? 1 : 0);
            check_between("waits", pc::machine().waits() - waits, uint64_t{1}, uint64_t{40});
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        std::vector<uint64_t> bells;
        for (const auto& a : o.ports)
            if (a.write && a.port == kCom1 && a.value == 7) bells.push_back(a.at_ns);
        // The beeps lie 1121 ticks apart: 2242 is twice and 3363 three times that, and the
        // time-out at 5605 is five times. A fourth would come at tick 4484, about 246 s, after the
        // wait has ended at 200 s.
        EXPECT_EQ(bells, (std::vector<uint64_t>{pc::tick_time_ns(2242), pc::tick_time_ns(3363)}));
    }
}

// The keys of the sysop's key list stay the sysop's on every drop file,
// also where they do nothing (F3, F4, F7, Alt-N and Alt-X but for
// PCBOARD.SYS): pressed while the caller types a line, waits for a key or
// for Enter, each changes nothing of what the caller answers.
TEST(KeyWaits, TheSysopsKeysChangeNoAnswerOfTheCallersOnAnyDropFile) {
    struct Kind {
        const char* name;
        flag_t* flag;  // the drop-file kind
        bool handled;  // the flag keys act on it
    };
    // PCB is the only kind here for which these keys act. On the other three they must be
    // swallowed without effect, and not passed on as an unhandled function key, which would end
    // the caller's line.
    const Kind kinds[] = {
        {"DOOR.SYS", &GAP, false},
        {"CALLINFO.BBS", &WILDCAT, false},
        {"DOOR32.SYS", &DOOR32, false},
        {"PCBOARD.SYS", &PCB, true},
    };
    struct Key {
        const char* name;
        uint16_t word;
        flag_t* toggled;  // by the key where it is handled; null: the sysop-next choice
    };
    // The first three keys flip a flag, while Alt-N and Alt-X store a choice. A null pointer marks
    // the latter, so that the checks below look at sysop_next_choice for them.
    const Key keys[] = {
        {"F3", key::f3, &printer},     {"F4", key::f4, &pagebell}, {"F7", key::f7, &callalarm},
        {"Alt-N", key::alt_n, nullptr}, {"Alt-X", key::alt_x, nullptr},
    };
    for (const Kind& kind : kinds) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(kind.name) + ", " + k.name);
            // The sends leave a gap around the sysop's presses: Har, the key at 100 ms, then ry
            // and Enter; the key at 300 ms, then k; the key at 500 ms, then Enter at 600 ms. A
            // press that ended a wait too early would cut the name to HAR, return something other
            // than k or finish before 600 ms.
            Scenario s = remote_call({.script = {caller_sends(20ms, "Har"), caller_sends(150ms, "ry\r"),
                                                 caller_sends(350ms, "k"), caller_sends(600ms, "\r")}});
            // During the line, during wait_keypress and during force_enter.
            s.script.keys = {{ms(100), k.word}, {ms(300), k.word}, {ms(500), k.word}};
            s.body = [kind, k] {
                open_remote_door();
                *kind.flag = 1;
                get_cmdline();
                check("the caller's line", std::string(cmdline), "HARRY");
                check("the caller's key", wait_keypress(), 'k');
                force_enter();
                // The upper bound leaves about one tick, 55 ms, and a little more after the Enter
                // at 600 ms.
                check_between("ms when the caller's Enter ended the wait", pc::machine().now_ns() / 1000000,
                              uint64_t{600}, uint64_t{661});
                // Three presses: a flag the key acts on ends up toggled.
                if (k.toggled) check("the key's flag", *k.toggled, kind.handled ? 1 : 0);
                // Alt-N stores 0 and Alt-X stores 1. The 3 expected in the other combinations is
                // the value left when no choice was made.
                const int16_t choice = k.word == key::alt_n ? 0 : 1;
                check("the sysop-next choice", sysop_next_choice, kind.handled && !k.toggled ? choice : 3);
            };
            const auto o = run(s);
            // Harry and the 28 characters of the prompt make 33, and the erasing bytes behind them
            // are cut off. The k is missing between the two because wait_keypress() does not echo.
            EXPECT_EQ(o.caller.substr(0, 33), "Harry Press (Enter) to continue: ") << o.caller;
        }
    }
}
