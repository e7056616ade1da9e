// DOOR32.SYS: its eleven lines in the caller record, files as boards write
// them, its failures, and the caller's line it names (the socket handle a
// board passes on), in kit scenarios and in the real program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using fixtures::crlf;
using fixtures::Expect;
using fixtures::expect_fields;
using fixtures::field;
using fixtures::read_available;
using fixtures::SocketPair;
using fixtures::telnet_decode;
using fixtures::TelnetStream;
using scenario::check;
using scenario::Observed;
using scenario::run;
using scenario::run_binary;
using scenario::Scenario;

namespace {

// The machine's clock starts here, and its hour and minute are what the first test expects back as
// time_logged, "13:45". Changing this time means changing that expectation too.
constexpr const char* kAt = "2026-12-22 13:45:10";

std::vector<std::string> with_line(std::vector<std::string> lines, size_t n, const std::string& text) {
    lines.at(n - 1) = text;
    return lines;
}

// Opens the door on `text` saved as `name`; a remote call has the simulated
// caller's line from the settings, so the handle is only read.
Observed open_door32(const std::string& text, const std::string& name = "DOOR32.SYS") {
    Scenario s;
    s.machine.start = kAt;
    s.machine.sim_line = true;
    s.files[name] = text;
    // The name is captured by value, so the body holds its own copy and needs nothing from this
    // function's arguments when it runs.
    s.body = [name] {
        static char none[] = "";
        open_door(fixtures::path(name.c_str()), none, none);
        // Puts the caller record into the scenario's result once the door is open; expect_fields
        // and field read it back from the Observed that this helper returns.
        fixtures::report_record();
    };
    Observed o = run(s);
    // Checked here so that each test using the helper gets it. A failed EXPECT does not leave the
    // function, so the record is still returned and the field checks after it add their own
    // detail.
    EXPECT_EQ(o.exit_code, 0) << o.log << o.screen_text();
    return o;
}

}  // namespace

TEST(Door32Sys, EveryLineLandsInItsField) {
    const Observed o = open_door32(crlf(fixtures::door32_lines()));
    expect_fields(o,
                  {
                      {"comm_type", "2"}, {"port", "1"}, {"aport", "1"}, {"local", "0"},  // 1
                      {"comm_handle", "7"},                                               // 2
                      {"baud_rate", "38400"},                                             // 3
                      {"bbs_id", "SAMPLE BBS 1.0"},                                       // 4
                      {"user_record", "17"},                                              // 5
                      {"fullname", "JOHN Q SMITH"}, {"firstname", "JOHN"},                // 6
                      {"alias", "JOHNNY"},                                                // 7
                      {"user.security", "110"}, {"security_level", "110"},                // 8
                      {"min_remaining", "60"}, {"min_left", "60"},                        // 9
                      {"emulation", "1"}, {"graphics", "1"},                              // 10
                      {"node", "3"},                                                      // 11
                      {"DOOR32", "1"}, {"line_format", "1"}, {"GAP", "0"}, {"WILDCAT", "0"}, {"PCB", "0"},
                      {"display", "1"}, {"dropfile_lines", "11"}, {"time_logged", "13:45"},
                  },
                  "11 lines");
    EXPECT_EQ(o.files.at("DOOR32.SYS"), crlf(fixtures::door32_lines()));  // never written back
}

// Each case replaces one line of the complete file and lists just the fields that line should
// change, so a failure points at the reading of that one line.
TEST(Door32Sys, FormsOfALine) {
    struct Case {
        size_t line;
        std::string text;
        std::vector<Expect> expect;
    };
    // Overlong input ends in two ways. Text fields are cut: 1152000 keeps its first six characters
    // and reads 115200, and node 1234 becomes 123. Numeric fields stop at their largest value:
    // handle 99999999999 becomes 2147483647, and security 70000 becomes 255 in user.security while
    // security_level holds it whole.
    const Case cases[] = {
        // A local call: line 3 is passed over.
        {1, "0", {{"comm_type", "0"}, {"local", "1"}, {"baud_rate", "Local"}, {"port", "0"}, {"aport", "0"}}},
        {1, "1", {{"comm_type", "1"}, {"local", "0"}, {"port", "1"}, {"baud_rate", "38400"}}},
        {1, "2  ", {{"comm_type", "2"}, {"port", "1"}}},
        // Speeds of today, whole.
        {3, "115200", {{"baud_rate", "115200"}}},
        {3, "57600", {{"baud_rate", "57600"}}},
        {3, "1152000", {{"baud_rate", "115200"}}},
        // No handle, and handles past 16 bits kept whole.
        {2, "-1", {{"comm_handle", "-1"}}},
        {2, "0", {{"comm_handle", "0"}}},
        {2, " 40000", {{"comm_handle", "40000"}}},
        {2, "99999999999", {{"comm_handle", "2147483647"}}},
        {2, "", {{"comm_handle", "0"}}},
        // The emulations that take ANSI, and whatever else is plain ASCII.
        {10, "0", {{"graphics", "0"}, {"emulation", "0"}}},
        {10, "2", {{"graphics", "1"}}},
        {10, "3", {{"graphics", "1"}}},
        {10, "4", {{"graphics", "1"}}},
        {10, "5", {{"graphics", "0"}}},
        {10, "-1", {{"graphics", "0"}}},
        {10, "ANSI", {{"graphics", "0"}}},
        // Numbers past a 16-bit field keep the nearest value; the text its characters.
        {8, "70000", {{"user.security", "255"}, {"security_level", "70000"}}},
        {6, "CHER", {{"fullname", "CHER"}, {"firstname", "CHER"}}},
        // A long name is cut at the field's 25 characters, its first word at 14.
        {6, "MAXIMILIANUS ALEXANDROVICH VON HOHENZOLLERN",
         {{"fullname", "MAXIMILIANUS ALEXANDROVIC"}, {"firstname", "MAXIMILIANUS"}}},
        {7, "THE-QUITE-EXTRAORDINARILY-LONG-HANDLE", {{"alias", "THE-QUITE-EXTRAORDINARILY"}}},
        {11, "123", {{"node", "123"}}},
        {11, "1234", {{"node", "123"}}},
        {4, std::string(40, 'B'), {{"bbs_id", std::string(30, 'B')}}},
    };
    for (const Case& c : cases) {
        const Observed o = open_door32(crlf(with_line(fixtures::door32_lines(), c.line, c.text)));
        expect_fields(o, c.expect, "line " + std::to_string(c.line) + " \"" + c.text + "\"");
        EXPECT_EQ(field(o, "node"), c.line == 11 ? "123" : "3") << c.text;  // no later line moves
    }
}

// Varies the file as a whole, its line ends, padding, name and length, where the test before
// varies single lines.
TEST(Door32Sys, FilesAsBoardsWriteThem) {
    const auto lines = fixtures::door32_lines();
    struct Case {
        const char* what;
        std::string name;
        std::string text;
        std::vector<Expect> expect;
    };
    // Taking two characters off the end removes the last CR LF. The node on that line is still
    // read as 3, but dropfile_lines falls from 11 to 10, because it counts line ends and not the
    // text after the last one. Nine lines are the fewest that open here; the failure cases below
    // show eight being refused.
    const Case cases[] = {
        {"LF line ends", "DOOR32.SYS", crlf(lines, "\n"), {{"node", "3"}, {"alias", "JOHNNY"}}},
        {"no line end after the last line", "DOOR32.SYS", crlf(lines).substr(0, crlf(lines).size() - 2),
         {{"node", "3"}, {"dropfile_lines", "10"}}},
        {"Ctrl-Z padding", "DOOR32.SYS", crlf(lines) + "\x1A\x1A", {{"node", "3"}}},
        {"lower-case name, handle -1", "door32.sys", crlf(with_line(lines, 2, "-1")),
         {{"DOOR32", "1"}, {"comm_handle", "-1"}, {"fullname", "JOHN Q SMITH"}}},
        {"in a node directory", "NODE1.DOOR32.SYS", crlf(lines), {{"DOOR32", "1"}, {"node", "3"}}},
        // The caller's name and time are there: what is missing keeps its default.
        {"a file that ends after the time left", "DOOR32.SYS", crlf({lines.begin(), lines.begin() + 9}),
         {{"fullname", "JOHN Q SMITH"}, {"min_remaining", "60"}, {"graphics", "0"}, {"node", ""}, {"display", "1"}}},
    };
    for (const Case& c : cases) expect_fields(open_door32(c.text, c.name), c.expect, c.what);
}

// The cases follow the stages of an open: finding the file, reading its comm type, having enough
// lines, then finding the caller's line. Being local does not excuse a short file: the one-line
// "0" is refused as well.
TEST(Door32Sys, FailuresAtOpenEndTheDoorWithCode1) {
    const auto lines = fixtures::door32_lines();
    const std::string kCommType = "a DOOR32.SYS begins with its comm type (0 local, 1 serial, 2 telnet)";
    // Where a case gives two messages, the second is the first with the reason added after a
    // colon. Handles -1 and 0 both count as no handle at all, while 987 is looked up and reported
    // by its number.
    const fixtures::OpenFailure cases[] = {
        {"missing", "DOOR32.SYS", {}, {}, "ERROR: Unable to open: DOOR32.SYS",
         "ERROR: Unable to open: DOOR32.SYS: no such file"},
        {"empty", "DOOR32.SYS", {{"DOOR32.SYS", ""}}, {}, "Error reading: DOOR32.SYS",
         "Error reading: DOOR32.SYS: the file is empty"},
        {"comm type 3", "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(lines, 1, "3"))}}, {},
         "Error reading: DOOR32.SYS", "Error reading: DOOR32.SYS: line 1 is \"3\": " + kCommType},
        {"comm type not a number", "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(lines, 1, "TELNET"))}}, {},
         "Error reading: DOOR32.SYS", "Error reading: DOOR32.SYS: line 1 is \"TELNET\": " + kCommType},
        {"blank first line", "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(lines, 1, ""))}}, {},
         "Error reading: DOOR32.SYS", "Error reading: DOOR32.SYS: line 1 is \"\": " + kCommType},
        // Too short to hold a caller: no name or no time left.
        {"a file that ends at line 3", "DOOR32.SYS", {{"DOOR32.SYS", crlf({lines.begin(), lines.begin() + 3})}}, {},
         "Error reading: DOOR32.SYS",
         "Error reading: DOOR32.SYS: only 3 lines, too short to hold a caller (a DOOR32.SYS has 11)"},
        {"a local call of one line", "DOOR32.SYS", {{"DOOR32.SYS", "0\r\n"}}, {}, "Error reading: DOOR32.SYS",
         "Error reading: DOOR32.SYS: only 1 line, too short to hold a caller (a DOOR32.SYS has 11)"},
        {"a file that ends before the time left", "DOOR32.SYS",
         {{"DOOR32.SYS", crlf({lines.begin(), lines.begin() + 8})}}, {}, "Error reading: DOOR32.SYS",
         "Error reading: DOOR32.SYS: only 8 lines, too short to hold a caller (a DOOR32.SYS has 11)"},
        // A remote call whose line nobody names.
        {"telnet without a handle", "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(lines, 2, "-1"))}}, {},
         "ERROR: No caller line: DOOR32.SYS has no socket handle (set --line=)"},
        {"telnet on handle 0", "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(lines, 2, "0"))}}, {},
         "ERROR: No caller line: DOOR32.SYS has no socket handle (set --line=)"},
        {"serial", "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(lines, 1, "1"))}}, {},
         "ERROR: No caller line: DOOR32.SYS names a serial port (set --line=)"},
        {"handle of nothing open", "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(lines, 2, "987"))}}, {},
         "ERROR: Socket handle 987 in DOOR32.SYS: no open descriptor"},
    };
    for (const auto& c : cases) fixtures::expect_open_failure(c);
}

// A usable handle must be a socket, of stream type, and connected. Each descriptor misses at least
// one of these: /dev/null is no socket, the second is a stream without a peer, and the datagram
// pair is connected but of the wrong type.
TEST(Door32Sys, AHandleThatIsNoConnectedSocketEndsAtOpen) {
    const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int unconnected = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int datagrams[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagrams), 0);
    struct Case {
        int fd;
        const char* why;
    };
    for (const Case c : {Case{file, "not a socket"}, Case{unconnected, "not a connected stream socket"},
                         Case{datagrams[0], "not a connected stream socket"}}) {
        // The child of a scenario holds the test's descriptors by number.
        const std::string handle = std::to_string(c.fd);
        fixtures::expect_open_failure(
            {c.why, "DOOR32.SYS", {{"DOOR32.SYS", crlf(with_line(fixtures::door32_lines(), 2, handle))}}, {},
             "ERROR: Socket handle " + handle + " in DOOR32.SYS: " + c.why});
    }
    // Closed only after the loop, because the scenarios refer to these descriptors by number;
    // closed earlier, the handle would name nothing open and give a different message.
    close(file);
    close(unconnected);
    close(datagrams[0]);
    close(datagrams[1]);
}

// The body plays both sides in one process: it opens the door on one end of the pair and types as
// the caller by writing to the other end.
TEST(Door32Sys, TheBoardsSocketCarriesTheCallWithTelnetAlreadySetUp) {
    SocketPair line;
    Scenario s;
    s.files["DOOR32.SYS"] = crlf(with_line(fixtures::door32_lines(), 2, std::to_string(line.door)));
    // The caller's client answers what the board offered long ago, asks
    // something new, and types a byte of FFh (IAC IAC) among the protocol.
    const std::string typed = "\xff\xfd\x01" "A\xff\xff\xff\xfb\x1f" "B";
    // What is typed is IAC DO 1, "A", IAC IAC, IAC WILL 31 and "B": ten bytes on the wire, of
    // which three are data. The literal is split before "A" and "B" because both are hexadecimal
    // digits and would otherwise be taken into the escape before them.
    s.body = [fd = line.caller, typed] {
        static char none[] = "";
        open_door(fixtures::path("DOOR32.SYS"), none, none);
        check("carrier_lost at open", carrier_lost, 0);
        sio_puts("x\xffy");
        check("bytes the caller typed", write(fd, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        std::string got;
        // The wait ends after five seconds of the machine's time, so a lost byte fails the
        // comparison below instead of hanging the test.
        const uint64_t limit = pc::machine().now_ns() + 5000000000ull;
        while (got.size() < 3 && pc::machine().now_ns() < limit) {
            // The loop takes a count of 0xFFFF to mean that nothing is waiting, and halts until
            // there may be more instead of taking a byte from an empty queue.
            if (r_count() != 0xFFFF)
                got += static_cast<char>(rqueue_get());
            else
                pc::halt();
        }
        check("bytes the kit received", got, "A\xff" "B");
        close_comm();
    };
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.screen_text();
    // Read after the run from the test's own end of the pair, where the door's output has been
    // waiting since the body did not read it.
    const std::string raw = read_available(line.caller);
    // Nothing offered at open: the only commands are answers to the caller.
    EXPECT_EQ(raw.substr(0, 2), "\r\n");
    EXPECT_NE(raw.find("x\xff\xffy"), std::string::npos) << fixtures::shown(raw.c_str(), raw.size());
    // Position 2 is just after the opening CR LF: once decoded, the doubled FFh is a single byte
    // again and no stray data stands in front of the text.
    EXPECT_EQ(telnet_decode(raw).data.find("x\xffy"), 2u);
}

// Here the real program runs, with no line setting in its arguments or environment, so the handle
// in the file is its one way to the caller.
TEST(Door32Sys, ProgramShowsTheAdvertOnAnInheritedSocketWithNoSettings) {
    struct Case {
        const char* charset;
        std::string expect_data;  // the advert as the caller's terminal gets it
    };
    // In code page 437, FEh is a black square and FFh a no-break space. In UTF-8 these are U+25A0,
    // sent as E2 96 A0, and U+00A0, sent as C2 A0.
    const Case cases[] = {{"", "PLAIN ADVERT \xfe\xff end\r\n"},
                          {"utf8", "PLAIN ADVERT \xe2\x96\xa0\xc2\xa0 end\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.charset ? c.charset : "cp437");
        // A new pair for each case, so the bytes read at the end belong to that call alone.
        SocketPair line;
        // Clearing the descriptor flags drops close-on-exec; with it set, the number written into
        // DOOR32.SYS would name nothing once the program had been started.
        fcntl(line.door, F_SETFD, 0);  // the board lets the door inherit it
        Scenario s;
        auto lines = with_line(fixtures::door32_lines(), 2, std::to_string(line.door));
        lines[9] = "0";  // ASCII: BBS.PEL
        s.files["DOOR32.SYS"] = crlf(lines);
        s.files["BBS.PEL"] = "PLAIN ADVERT \xfe\xff end\r\n";
        s.args = {"DOOR32.SYS"};
        if (*c.charset) s.env["DOORKIT_CHARSET"] = c.charset;
        s.env["DOORKIT_LOG"] = "call.log";
        const Observed o = run_binary(s);
        EXPECT_EQ(o.exit_code, 0) << o.log << o.screen_text();
        const std::string raw = read_available(line.caller);
        const TelnetStream t = telnet_decode(raw);
        EXPECT_EQ(t.commands, std::vector<std::string>{}) << fixtures::shown(raw.c_str(), raw.size());
        EXPECT_NE(t.data.find(c.expect_data), std::string::npos) << fixtures::shown(raw.c_str(), raw.size());
        EXPECT_NE(t.data.find("Now - on to the Door...Please Wait"), std::string::npos);
        // Looked for only without a charset setting: in UTF-8 the FFh has become C2 A0, which
        // leaves no IAC byte to double.
        if (!*c.charset) {
            EXPECT_NE(raw.find("\xfe\xff\xff end"), std::string::npos);  // IAC escaped
        }
        EXPECT_EQ(o.files.at("DOOR32.SYS"), crlf(lines));
        EXPECT_NE(o.files.at("call.log").find("line COM1 at 38400 on socket handle " + std::to_string(line.door)),
                  std::string::npos)
            << o.files.at("call.log");
    }
}

// Handle 987 is the one that ends the open with "no open descriptor" in the failure cases, so an
// open that succeeds here shows that the set line was used in its place.
TEST(Door32Sys, TheSettingsLineWinsOverTheHandle) {
    // A handle that names nothing is never looked at when a line is set.
    Scenario s;
    s.machine.sim_line = true;
    s.files["DOOR32.SYS"] = crlf(with_line(fixtures::door32_lines(), 2, "987"));
    s.body = [] {
        static char none[] = "";
        open_door(fixtures::path("DOOR32.SYS"), none, none);
        check("carrier_lost at open", carrier_lost, 0);
        s_puts("HELLO");
    };
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.screen_text();
    EXPECT_NE(o.caller.find("HELLO"), std::string::npos);
}

TEST(Door32Sys, ProgramSaysOnStandardErrorWhyTheCallHasNoLine) {
    struct Case {
        size_t line;
        std::string text;
        std::string said;
    };
    const Case cases[] = {
        {2, "-1", "ERROR: No caller line: DOOR32.SYS has no socket handle (set --line=)\n"},
        {2, "987", "ERROR: Socket handle 987 in DOOR32.SYS: no open descriptor\n"},
        {2, "0", "ERROR: No caller line: DOOR32.SYS has no socket handle (set --line=)\n"},
        {1, "1", "ERROR: No caller line: DOOR32.SYS names a serial port (set --line=)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        Scenario s;
        s.files["DOOR32.SYS"] = crlf(with_line(fixtures::door32_lines(), c.line, c.text));
        s.args = {"DOOR32.SYS"};
        s.expected_exit = 1;
        const Observed o = run_binary(s);
        // An exact match, so the program may write nothing else to standard error. The screen's
        // row must hold the same message, less the line feed that ends it in the log.
        EXPECT_EQ(o.log, c.said);
        EXPECT_EQ(o.row(1), c.said.substr(0, c.said.size() - 1));
        EXPECT_EQ(o.files.at("DOOR32.SYS"), crlf(with_line(fixtures::door32_lines(), c.line, c.text)));
    }
}

TEST(Door32Sys, ReportsForTheHostNeverReachTheCallerOnTheBoardsSocket) {
    // A board that runs the door with the caller's socket as its standard
    // streams too, and names that socket in DOOR32.SYS.
    SocketPair line;
    Scenario s;
    s.files["DOOR32.SYS"] = crlf(with_line(fixtures::door32_lines(), 2, std::to_string(line.door)));
    s.body = [fd = line.door] {
        // Makes standard error the caller's socket before the door opens, as it would be for a
        // door started that way.
        dup2(fd, 2);
        static char none[] = "";
        open_door(fixtures::path("DOOR32.SYS"), none, none);
        report_failure("FOR THE HOST ONLY");
        sio_puts("FOR THE CALLER");
        close_comm();
    };
    const Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.screen_text();
    const std::string raw = read_available(line.caller);
    // This check gives the next one its meaning: the socket did carry output, so the missing
    // report was held back and not lost along with everything else.
    EXPECT_NE(raw.find("FOR THE CALLER"), std::string::npos);
    EXPECT_EQ(raw.find("FOR THE HOST ONLY"), std::string::npos) << raw;
}
