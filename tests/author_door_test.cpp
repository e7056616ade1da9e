// The door of tests/doors/author_door.cpp, which uses every call for door
// authors, as a board runs it: the real binary on a socket, built with each
// form of progname, the caller's bytes scripted at host times on the
// simulated clock; and the caller hanging up, or the board's SIGTERM, at
// each of its waits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::Observed;
using scenario::run_binary;
using scenario::Scenario;

namespace {

// What the caller types, and when: an x and an F1 the key wait passes over
// before the P; a number out of bounds before the 7; yes; an Esc.
constexpr const char* kCaller =
    "1000:SEND=x,1100:SEND=\x1bOP,1200:SEND=p,2000:SEND=12\r,2500:SEND=7\r,3000:SEND=y\r,3500:SEND=\x1b";

// The author door on a socket, the caller's end played by `host`.
Observed call_author_door(const char* binary, const char* graphics, const std::string& host) {
    fixtures::SocketPair line;
    Scenario s;
    s.program = binary;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", graphics);
    s.files["AUTHOR.TXT"] = "A PLAIN SCREEN\r\n";
    s.files["AUTHOR.ANS"] = "\x1b[31mAN ANSI SCREEN\r\n";
    s.args = {"DOOR.SYS"};
    s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_HOST", host}, {"DOORKIT_PEER", std::to_string(line.caller)}};
    s.stdin_fd = s.stdout_fd = line.door;
    s.handed_fds = {line.caller};
    line.caller = -1;  // the door's process holds it now
    return run_binary(s);
}

// Everything a caller without graphics gets on the whole call.
const std::string kPlainCall =
    "\r\nAUTHOR 1.0 for JOHN, 60 minutes left\r\n"
    "\r\nA PLAIN SCREEN\r\n"
    "[key 80]\r\n"
    "Number? (1-9) 12\r\nNumber? (1-9) 7\r\n[number 7]\r\n"
    "Again? Enter=no y\r\n[yes 1]\r\n"
    "Any key: [any 27]\r\n"
    "\r\nReturning to system, Please wait...      \r\n";

}  // namespace

TEST(AuthorDoor, EveryCallForAuthorsAnswersTheCallerOnTheRealBinaryWithEitherProgname) {
    struct Case {
        const char* name;
        const char* binary;
        const char* graphics;
        std::string caller;
    };
    const Case cases[] = {
        {"char progname, plain caller", AUTHOR_DOOR_BINARY, "NG", kPlainCall},
        {"const progname, plain caller", AUTHOR_DOOR_CONST_BINARY, "NG", kPlainCall},
        {"const progname, ANSI caller", AUTHOR_DOOR_CONST_BINARY, "GR",
         "\r\n\x1b[1;33;40mAUTHOR 1.0 for \x1b[1;37;40mJOHN\x1b[1;33;40m, 60 minutes left\r\n"
         "\r\n\x1b[31mAN ANSI SCREEN\r\n"
         "\x1b[1;36;40m[key 80]\x1b[0;37;40m\r\n"
         "\x1b[1;33;40mNumber? \x1b[1;32;40m(1-9) \x1b[0;37;40m12\r\n"
         "\x1b[1;33;40mNumber? \x1b[1;32;40m(1-9) \x1b[0;37;40m7\r\n"
         "\x1b[1;36;40m[number 7]\x1b[0;37;40m\r\n"
         "\x1b[1;33;40mAgain? \x1b[1;32;40mEnter=no \x1b[0;37;40my\r\n"
         "\x1b[1;36;40m[yes 1]\x1b[0;37;40m\r\n"
         "Any key: \x1b[1;36;40m[any 27]\x1b[0;37;40m\r\n"
         "\r\n\x1b[1;35;40mReturning to system, Please wait...      \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed o = call_author_door(c.binary, c.graphics, kCaller);
        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_EQ(o.caller, c.caller);
        // The status line names the door by its progname.
        EXPECT_NE(o.screen_text().find("AUTHOR 1.0"), std::string::npos) << o.screen_text();
    }
}

TEST(AuthorDoor, AHangUpOrTheBoardsSigtermAtAnyWaitEndsTheCallThere) {
    struct Case {
        const char* name;
        int at_ms;         // the caller types as on the whole call until then
        const char* end;   // HANGUP or TERM
        const char* upto;  // the last the caller got
    };
    const Case cases[] = {
        {"at the key wait", 1050, "HANGUP", "\r\nA PLAIN SCREEN\r\n"},
        {"at the number, half typed", 2300, "HANGUP", "Number? (1-9) 1"},
        {"at the number, asked again", 2400, "HANGUP", "Number? (1-9) 12\r\nNumber? (1-9) "},
        {"at yes or no", 2800, "HANGUP", "Again? Enter=no "},
        {"at any key", 3200, "HANGUP", "Any key: "},
        {"the board's SIGTERM at the number", 2300, "TERM", "Number? (1-9) 1"},
        {"the board's SIGTERM at any key", 3200, "TERM", "Any key: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller's typing until then, the number's "12" split so that
        // half of it is there.
        std::string host;
        for (const char* event : {"1000:SEND=x", "1100:SEND=\x1bOP", "1200:SEND=p", "2000:SEND=1",
                                         "2350:SEND=2\r", "2500:SEND=7\r", "3000:SEND=y\r"})
            if (std::atoi(event) < c.at_ms) host += std::string(event) + ",";
        host += std::to_string(c.at_ms) + ":" + c.end;
        const Observed o = call_author_door(AUTHOR_DOOR_CONST_BINARY, "NG", host);
        EXPECT_EQ(o.exit_code, 0) << o.log;
        const std::string upto = c.upto;
        EXPECT_EQ(o.caller, kPlainCall.substr(0, kPlainCall.find(upto) + upto.size()));
        // Nothing the door would have asked next is on the sysop's screen;
        // a hang-up is a lost carrier there.
        EXPECT_EQ(o.screen_text().find("[any"), std::string::npos) << o.screen_text();
        if (std::string(c.end) == "HANGUP") {
            EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
        }
    }
}
