// DOOR.SYS-style files and CALLINFO.BBS read into the caller record: each
// table line, the forms of a line, and files as real hosts write them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/runner.h"

using fixtures::crlf;
using fixtures::Expect;
using fixtures::expect_fields;
using fixtures::field;
using scenario::Observed;
using scenario::run;
using scenario::Scenario;

namespace {

// The clock every scenario in the two reader helpers starts from. The expected time_logged of
// "13:45" comes from here and not from the file, so a change of hour or minute has to be carried
// into those expectations too.
constexpr const char* kAt = "2026-12-22 13:45:10";

// Runs the reader once on the given text and hands back what the run reported. The text becomes a
// file under the name the reader is asked for, the body runs in a child process, and the tests
// then look up fields of the record by name in the returned value. A call shares no record state
// with the one before it, so each case of a table starts fresh.
Observed read_door_sys(const std::string& text, bool callinfo = false) {
    Scenario s;
    s.machine.start = kAt;
    s.files[callinfo ? "CALLINFO.BBS" : "DOOR.SYS"] = text;
    s.body = [callinfo] {
        // What the reader must set or clear whatever it held before.
        PCB = PCB12 = USERSFILE = 1;
        // Has to be set before the reader is called. It goes together with the kind of file, 1 for
        // CALLINFO.BBS and 0 for DOOR.SYS, and ReadOnlyFilesAreRead, which builds its own
        // scenario, sets it the same way.
        WILDCAT = callinfo ? 1 : 0;
        // The reader's return value is reported as a field of its own, "answer", where 0 stands
        // for a file that was taken. The record is reported only after this call, since before it
        // there is nothing from the file to show.
        scenario::report("answer", read_line_dropfile(callinfo ? "CALLINFO.BBS" : "DOOR.SYS"));
        fixtures::report_record();
    };
    Observed o = run(s);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns an Observed.
    EXPECT_EQ(o.exit_code, 0) << o.log;  // a sanitizer report ends the child otherwise
    return o;
}

Observed read_callinfo(const std::string& text) { return read_door_sys(text, true); }

// Puts text in place of line n, counted from 1 as in the tables. The vector is taken by value, so
// the caller's lines stay as they were and calls can be nested to change two lines. An n of 0 or
// past the end makes at() throw instead of writing outside the vector.
std::vector<std::string> with_line(std::vector<std::string> lines, size_t n, const std::string& text) {
    lines.at(n - 1) = text;
    return lines;
}

}  // namespace

TEST(DoorSys, EveryLineOfTheExtendedFormLandsInItsField) {
    const Observed o = read_door_sys(crlf(fixtures::door_sys_lines()));
    EXPECT_EQ(field(o, "answer"), "0");
    // The number after each entry is the line of DOOR.SYS it comes from. Values are compared in
    // the form the report prints them: a backslash appears as \x5C, so the directory C:\PCB\MAIN
    // is expected as C:\x5CPCB\x5CMAIN, and parity is the character's code, 56 for an "8".
    expect_fields(o,
                  {
                      {"port", "2"}, {"aport", "2"},                            // 1
                      {"baud_rate", "19200"},                                   // 2
                      {"parity", "56"},                                         // 3
                      {"node", "7"},                                            // 4
                      {"bps_open", "38400"},                                    // 5
                      {"display", "1"}, {"prev_used", "0"},                     // 6
                      {"printer", "0"},                                         // 7
                      {"pagebell", "1"},                                        // 8
                      {"callalarm", "0"},                                       // 9
                      {"fullname", "JOHN Q SMITH"}, {"firstname", "JOHN"},      // 10
                      {"user.city", "SPRINGFIELD, IL"},                         // 11
                      {"user.home_phone", "217-555-0100"},                      // 12
                      {"user.data_phone", "217-555-0199"},                      // 13
                      {"password", "SECRET"},                                   // 14
                      {"user.security", "110"}, {"security_level", "110"},      // 15
                      {"user.times_on", "42"},                                  // 16
                      {"user.last_date", "880314"},                             // 17
                      {"sec_remaining", "3600"},                                // 18
                      {"min_remaining", "60"}, {"min_left", "60"},              // 19
                      {"graphics", "1"},                                        // 20
                      {"page_length", "23"}, {"user.page_len", "23"},           // 21
                      {"expert", "1"}, {"user.last_time", "Y"},                 // 22
                      {"conferences", "1,2,3"},                                 // 23
                      {"current_conf", "4"}, {"user.last_conf", "4"},           // 24
                      {"user.expire_date", "991231"},                           // 25
                      {"user_record", "17"},                                    // 26
                      {"user.protocol_letter", "Z"}, {"protocol", "Z"},         // 27
                      {"upload_total", "12"},                                   // 28
                      {"dload_total", "34"},                                    // 29
                      {"daily_bytes", "56"},                                    // 30
                      {"dload_limit", "1024"},                                  // 31
                      {"caller_bday", "01-02-70"},                              // 32
                      {"main_dir", "C:\\x5CPCB\\x5CMAIN"},                      // 33
                      {"gen_dir", "C:\\x5CPCB\\x5CGEN"},                        // 34
                      {"sysop_name", "SAM SYSOP"},                              // 35
                      {"sysop_alias", "THE BOSS"},                              // 36
                      {"event_time", "04:30"},                                  // 37
                      {"error_connection", "1"},                                // 38
                      {"ansi_ng", "0"},                                         // 39
                      {"record_lock", "1"},                                     // 40
                      {"default_color", "07"},                                  // 41
                      {"time_credit", "-10"},                                   // 42
                      {"last_file_scan", "02-03-88"},                           // 43
                      {"time_logged", "13:45"},                                 // 44, replaced by the clock
                      {"last_called", "08:00"},                                 // 45
                      {"daily_files", "3"},                                     // 46
                      {"max_files", "100"},                                     // 47
                      {"download_Kbytes", "2048"},                              // 48
                      {"upload_Kbytes", "512"},                                 // 49
                      {"user.comment1", "LIKES DOORS"},                         // 50
                      {"total_doors", "9"},                                     // 51
                      {"msgs_left", "21"},                                      // 52
                      {"dropfile_lines", "52"}, {"GAP", "1"}, {"line_format", "1"},
                      {"PCB", "1"}, {"USERSFILE", "1"},  // DOOR.SYS leaves them alone
                  },
                  "52 lines");
}

TEST(DoorSys, ShortFormStopsAfterLine31) {
    auto lines = fixtures::door_sys_lines();
    lines.resize(31);
    const Observed o = read_door_sys(crlf(lines));
    expect_fields(o,
                  {{"answer", "0"}, {"dropfile_lines", "31"}, {"dload_limit", "1024"}, {"caller_bday", ""},
                   {"time_credit", "0"}, {"msgs_left", ""}, {"time_logged", "13:45"}},
                  "31 lines");
}

TEST(DoorSys, FormsOfALine) {
    struct Case {
        size_t line;
        std::string text;
        std::vector<Expect> expect;
    };
    const Case cases[] = {
        // Text N keeps N characters.
        {10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", {{"fullname", "ABCDEFGHIJKLMNOPQRSTUVWXY"}}},
        {14, "PASSWORDTOOLONG", {{"password", "PASSWORDTOOL"}}},
        // Number N: blanks, a sign, digits; no digits read as 0.
        {42, "-10", {{"time_credit", "-10"}}},
        {42, "+7", {{"time_credit", "7"}}},
        {42, "  12", {{"time_credit", "12"}}},
        {42, "abc", {{"time_credit", "0"}}},
        {21, "1234", {{"page_length", "123"}}},                 // Number 3 reads three characters
        {15, "300", {{"user.security", "44"}, {"security_level", "300"}}},  // low 8 bits
        {26, "99999", {{"user_record", "32767"}}},              // past 16 bits: the nearest value
        // Letter: odd code 1, even 0.
        {6, "N", {{"display", "0"}}},
        {7, "Y", {{"printer", "1"}}},
        {6, "YES", {{"display", "1"}}},  // more than one character: the first one counts
        // Character code.
        {3, "N", {{"parity", "78"}}},
        // Date: the last eight characters, MM-DD-YY or MM/DD/YY.
        {17, "12-25-91", {{"user.last_date", "911225"}}},
        {17, "12/25/91", {{"user.last_date", "911225"}}},
        {17, "12-25", {{"user.last_date", ""}}},
        // First word: up to the first blank, at most 14.
        {10, "CHER", {{"firstname", "CHER"}}},
        {10, "ABCDEFGHIJKLMNOPQRST SMITH", {{"firstname", "ABCDEFGHIJKLMN"}}},
        // The port line, with and without its colon.
        {1, "COM0:", {{"port", "0"}, {"aport", "0"}, {"baud_rate", "Local"}}},
        {1, "COM0", {{"port", "0"}, {"aport", "0"}, {"baud_rate", "Local"}, {"parity", "56"}}},
        {1, "COM4:", {{"port", "4"}, {"baud_rate", "19200"}}},
        // Speeds of today, whole.
        {2, "115200", {{"baud_rate", "115200"}}},
        {5, "115200", {{"bps_open", "115200"}}},
        {1, "COMX:", {{"port", "0"}, {"baud_rate", "Local"}}},
        // The graphics line: GR is 1, NG and 7E are 0.
        {20, "NG", {{"graphics", "0"}}},
        {20, "7E", {{"graphics", "0"}}},
        {20, "G", {{"graphics", "0"}}},
        // Nodes up to 65535 keep every digit; a longer line keeps five.
        {4, "123", {{"node", "123"}}},
        {4, "1000", {{"node", "1000"}}},
        {4, "65000", {{"node", "65000"}}},
        {4, "123456", {{"node", "12345"}}},
    };
    for (const Case& c : cases) {
        const Observed o = read_door_sys(crlf(with_line(fixtures::door_sys_lines(), c.line, c.text)));
        // The label carries the line and its text, because all cases share one loop and a failure
        // would otherwise not tell which of them it was.
        expect_fields(o, c.expect, "line " + std::to_string(c.line) + " \"" + c.text + "\"");
        // A line that breaks its form moves no later line.
        EXPECT_EQ(field(o, "msgs_left"), "21") << c.text;
    }
}

// Varies the file as a whole: line ends, end marks, length and character set. Each case gives the
// full text of the file and only the fields its variation could disturb.
TEST(DoorSys, FilesAsHostsWriteThem) {
    const auto lines = fixtures::door_sys_lines();
    auto short_file = lines;
    short_file.resize(20);
    auto junk = lines;
    junk[10] = std::string("SPRING\0FIELD\x01\xFF", 15);
    junk[11] = "";
    struct Case {
        const char* what;
        std::string text;
        std::vector<Expect> expect;
    };
    const Case cases[] = {
        {"last line without CR LF", crlf(lines).substr(0, crlf(lines).size() - 2),
         {{"msgs_left", "21"}, {"dropfile_lines", "51"}}},
        {"Ctrl-Z after the last line", crlf(lines) + "\x1A", {{"msgs_left", "21"}, {"dropfile_lines", "52"}}},
        {"Ctrl-Z right after the last value", crlf(lines).substr(0, crlf(lines).size() - 2) + "\x1A\x1A",
         {{"msgs_left", "21"}}},
        {"lines after the last one read", crlf(lines) + "EXTRA\r\nMORE\r\n", {{"msgs_left", "21"}}},
        {"LF line ends", crlf(lines, "\n"),
         {{"msgs_left", "21"}, {"fullname", "JOHN Q SMITH"}, {"dropfile_lines", "52"}}},
        {"31 lines with LF ends", crlf({lines.begin(), lines.begin() + 31}, "\n"),
         {{"dropfile_lines", "31"}, {"dload_limit", "1024"}, {"caller_bday", ""}}},
        {"mixed line ends", crlf({lines.begin(), lines.begin() + 20}, "\n") + crlf({lines.begin() + 20, lines.end()}),
         {{"graphics", "1"}, {"page_length", "23"}, {"msgs_left", "21"}}},
        {"a CR without LF stays in its line", crlf(with_line(lines, 10, "JOHN\rSMITH")),
         {{"fullname", "JOHN\\x0DSMITH"}, {"user.city", "SPRINGFIELD, IL"}}},
        // The caller's name and time are there: what is missing keeps its default.
        {"a file that ends at line 20", crlf(short_file),
         {{"answer", "0"}, {"fullname", "JOHN Q SMITH"}, {"min_remaining", "60"}, {"graphics", "1"},
          {"page_length", "23"}, {"conferences", "(null)"}, {"time_logged", "13:45"}, {"line_format", "1"}}},
        {"UTF-8 text", crlf(with_line(with_line(lines, 10, "JOS\xC3\x89 M\xC3\x9CLLER"), 11, "K\xC3\xB8" "benhavn \xE2\x82\xAC")),
         {{"fullname", "JOS\\x90 M\\x9ALLER"}, {"firstname", "JOS\\x90"}, {"user.city", "K?benhavn ?"}}},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + crlf(lines), {{"port", "2"}, {"msgs_left", "21"}}},
        {"CP437 text stays as it is", crlf(with_line(lines, 10, "M\x9ALLER")), {{"fullname", "M\\x9ALLER"}}},
        {"binary junk and a blank line", crlf(junk),
         {{"user.city", "SPRING"}, {"user.home_phone", ""}, {"password", "SECRET"}, {"msgs_left", "21"}}},
        // What hosts leave at the end of a value is not part of it.
        {"blanks after the date", crlf(with_line(lines, 17, "03-14-88  ")), {{"user.last_date", "880314"}}},
        {"blanks, a CR and Ctrl-Z after a value", crlf(with_line(lines, 10, "JOHN Q SMITH  \r\x1A")),
         {{"fullname", "JOHN Q SMITH"}, {"firstname", "JOHN"}, {"user.city", "SPRINGFIELD, IL"}}},
        {"CR CR LF line ends", crlf(lines, "\r\r\n"),
         {{"dropfile_lines", "52"}, {"fullname", "JOHN Q SMITH"}, {"user.last_date", "880314"}, {"parity", "56"},
          {"graphics", "1"}, {"msgs_left", "21"}}},
        // Only marks of UTF-8 make a line UTF-8, and never the password's.
        {"a password that is also well-formed UTF-8", crlf(with_line(lines, 14, "PW\xE1\x81\x82")),
         {{"password", "PW\\xE1\\x81\\x82"}}},
        {"an accented password beside an accented name",
         crlf(with_line(with_line(lines, 10, "JOS\xC3\x89"), 14, "PASS\xC3\xA9")),
         {{"fullname", "JOS\\x90"}, {"password", "PASS\\xC3\\xA9"}}},
        {"a well-formed run with no mark of UTF-8", crlf(with_line(lines, 10, "M\xE1\x81\x82LLER")),
         {{"fullname", "M\\xE1\\x81\\x82LLER"}}},
        {"box drawing in UTF-8", crlf(with_line(lines, 50, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 DOORS")),
         {{"user.comment1", "\\xC9\\xCD\\xBB DOORS"}}},
    };
    for (const Case& c : cases) expect_fields(read_door_sys(c.text), c.expect, c.what);
}

TEST(DoorSys, ReadsNoMoreThan4095Bytes) {
    auto lines = fixtures::door_sys_lines();
    lines.resize(51);
    std::string text = crlf(lines);
    text += std::string(5000 - text.size() - 2, 'X') + "\r\n";
    const Observed o = read_door_sys(text);
    EXPECT_EQ(field(o, "answer"), "0");
    EXPECT_EQ(field(o, "msgs_left"), "XXXXX");
    EXPECT_EQ(field(o, "dropfile_lines"), "51");  // the last line end lies past the cut
}

TEST(Callinfo, EveryLineLandsInItsField) {
    const Observed o = read_callinfo(crlf(fixtures::callinfo_lines()));
    EXPECT_EQ(field(o, "answer"), "0");
    // USERSFILE, PCB and PCB12 are expected as 0 although the helper sets them to 1 before the
    // read. This shows that the reader clears them for CALLINFO.BBS, where DOOR.SYS leaves PCB and
    // USERSFILE at 1.
    expect_fields(o,
                  {
                      {"fullname", "JOHN Q SMITH"}, {"firstname", "JOHN"},  // 1
                      {"baud_rate", "1200"},                                // 2
                      {"user.city", "SPRINGFIELD, IL"},                     // 3
                      {"user.security", "110"}, {"security_level", "110"},  // 4
                      {"min_remaining", "60"}, {"min_left", "60"},          // 5
                      {"graphics", "1"}, {"monitor_type", "COLOR"},         // 6
                      {"password", "SECRET"},                               // 7
                      {"user_record", "17"},                                // 8
                      {"time_logged", "13:45"},                             // 10, replaced by the clock
                      {"conferences", "1,2,3"},                             // 12
                      {"daily_files", "3"},                                 // 13
                      {"max_sec", "3600"},                                  // 14
                      {"daily_bytes", "1024"},                              // 15
                      {"dload_limit", "2048"},                              // 16
                      {"user.home_phone", "217-555-0100"},                  // 17
                      {"expert", "1"},                                      // 19
                      {"protocol", "ZMODEM"},                               // 20
                      {"last_file_scan", "02-03-88"},                       // 21
                      {"user.times_on", "42"},                              // 22 over 9
                      {"page_length", "23"}, {"user.page_len", "23"},       // 23
                      {"high_msg", "1234"},                                 // 24
                      {"upload_total", "12"},                               // 25
                      {"dload_total", "34"},                                // 26
                      {"parity", "56"},                                     // 27
                      {"local", "0"},                                       // 29
                      {"port", "3"}, {"aport", "3"},                        // 30
                      {"caller_bday", "01-02-70"},                          // 31
                      {"bps_open", "38400"},                                // 32
                      {"name_in_use", "1"},                                 // 33
                      {"error_connection", "1"},                            // 34
                      {"port_scratch", "skip36"},                           // 11, 18, 28, 35, 36
                      {"node", "7"},                                        // 37
                      {"door_opened", "5"},                                 // 38
                      {"display", "1"}, {"USERSFILE", "0"}, {"PCB", "0"}, {"PCB12", "0"},
                      {"GAP", "0"}, {"line_format", "1"}, {"dropfile_lines", "38"},
                  },
                  "38 lines");
}

TEST(Callinfo, SpeedMonitorAndLocalLines) {
    struct Case {
        size_t line;
        std::string text;
        std::vector<Expect> expect;
    };
    const Case cases[] = {
        {2, "0", {{"baud_rate", "2400"}}},
        {2, "1", {{"baud_rate", "300"}}},
        {2, "3", {{"baud_rate", "9600"}}},
        {2, "4", {{"baud_rate", "19200"}}},
        {2, "3  ", {{"baud_rate", "9600"}}},
        {2, "5", {{"baud_rate", "Local"}, {"local", "0"}, {"port", "3"}}},  // line 29 and 30 decide afterwards
        // Codes past the table name no speed; a host that writes the speed gets it.
        {2, "7", {{"baud_rate", ""}, {"port", "3"}}},
        {2, "X", {{"baud_rate", ""}}},
        {2, "14400", {{"baud_rate", "14400"}}},
        // Six digits whole, and no more.
        {2, "115200", {{"baud_rate", "115200"}}},
        {2, "1152000", {{"baud_rate", "115200"}}},
        {32, "115200", {{"bps_open", "115200"}}},
        {32, "1152000", {{"bps_open", "115200"}}},
        {37, "1000", {{"node", "1000"}}},
        {37, "65000", {{"node", "65000"}}},
        {6, "MONO", {{"graphics", "0"}, {"monitor_type", "MONO"}}},
        {29, "L", {{"local", "1"}, {"baud_rate", "Local"}}},
        {33, "F", {{"name_in_use", "0"}}},
        {30, "COM1", {{"port", "1"}, {"aport", "1"}}},
    };
    for (const Case& c : cases)
        expect_fields(read_callinfo(crlf(with_line(fixtures::callinfo_lines(), c.line, c.text))), c.expect,
                      "line " + std::to_string(c.line) + " \"" + c.text + "\"");

    // Speed code 5 makes the call local only as far as the later lines agree.
    auto local_call = with_line(fixtures::callinfo_lines(), 2, "5");
    local_call.resize(29);
    expect_fields(read_callinfo(crlf(local_call)), {{"local", "0"}, {"port", "0"}, {"baud_rate", "Local"}},
                  "code 5 up to line 29");
    local_call.resize(5);
    expect_fields(read_callinfo(crlf(local_call)), {{"local", "1"}, {"port", "0"}}, "code 5, five lines");
}

TEST(Callinfo, ShortFilesKeepTheFieldsPastTheirEnd) {
    // 31 ends the file exactly at caller_bday, the last field that must be filled. 36 ends it one
    // line before node (37) and two before door_opened (38), so both must still be empty.
    for (size_t n : {31u, 36u}) {
        auto lines = fixtures::callinfo_lines();
        lines.resize(n);
        const Observed o = read_callinfo(crlf(lines));
        expect_fields(o, {{"answer", "0"}, {"caller_bday", "01-02-70"}, {"door_opened", ""}, {"node", ""}},
                      std::to_string(n) + " lines");
    }
}

// Builds its own scenario instead of using the helpers, because the file's permissions have to
// change inside the body, after the file exists and before the reader opens it.
TEST(LineDropfiles, ReadOnlyFilesAreRead) {
    for (const bool callinfo : {false, true}) {
        Scenario s;
        const char* name = callinfo ? "CALLINFO.BBS" : "DOOR.SYS";
        s.files[name] = crlf(callinfo ? fixtures::callinfo_lines() : fixtures::door_sys_lines());
        // The name is captured as a pointer. That holds up because it points to a string literal,
        // which outlives the body; a pointer into a local string would not be sure to.
        s.body = [name, callinfo] {
            fixtures::make_read_only(name);
            WILDCAT = callinfo ? 1 : 0;
            scenario::report("answer", read_line_dropfile(name));
            fixtures::report_record();
        };
        const Observed o = run(s);
        expect_fields(o, {{"answer", "0"}, {"fullname", "JOHN Q SMITH"}}, name);
        // An empty log shows that the read-only file was taken without a message, which the answer
        // alone would not tell.
        EXPECT_EQ(o.log, "") << name;
    }
}

TEST(LineDropfiles, FailuresAtOpenEndTheDoorWithCode1) {
    const std::string door_sys = crlf(fixtures::door_sys_lines());
    const auto door_lines = fixtures::door_sys_lines();
    const auto callinfo = fixtures::callinfo_lines();
    // The shared end of each message about a wrong first line. A change in the reader's wording is
    // then made here once and not in each case.
    const std::string kComPort = "a DOOR.SYS begins with its COM port (COM1:, or COM0: for a local call)";
    // Each case gives a label, the name to open, the files present, the sizes of allocations made
    // to fail, the text shown, the logged text with its reason and, where needed, a setup step.
    // The shown name is in capitals, the logged one keeps the spelling given. The size 6 is the
    // conference list "1,2,3" with its terminator; the text copy likewise takes the file's size
    // plus 1. The last case opens callinfo.bbs but creates CALLINFO.BBS, so the name must be found
    // whatever its case.
    const fixtures::OpenFailure cases[] = {
        {"missing", "DOOR.SYS", {}, {}, "ERROR: Unable to open: DOOR.SYS", "ERROR: Unable to open: DOOR.SYS: no such file"},
        {"missing, the host's spelling", "node1/door.sys", {}, {}, "ERROR: Unable to open: NODE1/DOOR.SYS",
         "ERROR: Unable to open: node1/door.sys: no such file"},
        {"a directory", "door.sys", {}, {}, "ERROR: Unable to open: DOOR.SYS",
         "ERROR: Unable to open: door.sys: a directory", [] { mkdir("door.sys", 0755); }},
        {"no permission", "door.sys", {{"door.sys", door_sys}}, {}, "ERROR: Unable to open: DOOR.SYS",
         "ERROR: Unable to open: door.sys: permission denied", [] { fixtures::make_unreadable("door.sys"); }},
        {"empty", "DOOR.SYS", {{"DOOR.SYS", ""}}, {}, "Error reading: DOOR.SYS",
         "Error reading: DOOR.SYS: the file is empty"},
        {"empty CALLINFO.BBS", "CALLINFO.BBS", {{"CALLINFO.BBS", ""}}, {}, "Error reading: CALLINFO.BBS",
         "Error reading: CALLINFO.BBS: the file is empty"},
        {"no memory for the image", "DOOR.SYS", {{"DOOR.SYS", door_sys}}, {4095}, "Unable to allocate memory"},
        {"no memory for the text copy", "DOOR.SYS", {{"DOOR.SYS", door_sys}},
         {static_cast<uint32_t>(door_sys.size() + 1)}, "Unable to allocate memory"},
        {"no memory for the conference list", "DOOR.SYS", {{"DOOR.SYS", door_sys}}, {6}, "Unable to allocate memory"},
        {"CR-only line ends", "DOOR.SYS", {{"DOOR.SYS", crlf(fixtures::door_sys_lines(), "\r")}}, {},
         "Error reading: DOOR.SYS", "Error reading: DOOR.SYS: no line end in it"},
        {"no line end in the first 4095 bytes", "DOOR.SYS", {{"DOOR.SYS", std::string(5000, 'X') + "\r\n"}}, {},
         "Error reading: DOOR.SYS", "Error reading: DOOR.SYS: no line end in its first 4095 bytes"},
        // A file whose first line names no COM port is no DOOR.SYS: taken,
        // it would be a local call that shows the caller nothing. The host
        // hears which line is wrong, what it holds and what was expected.
        {"another file's text", "DOOR.SYS", {{"DOOR.SYS", "garbage\r\nmore garbage\r\n"}}, {},
         "Error reading: DOOR.SYS", "Error reading: DOOR.SYS: line 1 is \"garbage\": " + kComPort},
        {"a blank first line", "DOOR.SYS", {{"DOOR.SYS", "\r\n" + door_sys}}, {}, "Error reading: DOOR.SYS",
         "Error reading: DOOR.SYS: line 1 is \"\": " + kComPort},
        {"binary bytes", "DOOR.SYS", {{"DOOR.SYS", std::string("\x8F\x01\xFEX\r\n\x00\x9B\r\n", 10)}}, {},
         "Error reading: DOOR.SYS", "Error reading: DOOR.SYS: line 1 is \"???X\": " + kComPort},
        {"a long first line is cut in the message", "DOOR.SYS",
         {{"DOOR.SYS", std::string(40, 'Q') + "\r\n" + door_sys}}, {}, "Error reading: DOOR.SYS",
         "Error reading: DOOR.SYS: line 1 is \"" + std::string(20, 'Q') + "...\": " + kComPort},
        // Too short to hold a caller: it ends before the caller's time left,
        // so the call would be logged with no name and given no time.
        {"two lines", "DOOR.SYS", {{"DOOR.SYS", "COM1:\r\n2400\r\n"}}, {}, "Error reading: DOOR.SYS",
         "Error reading: DOOR.SYS: only 2 lines, too short to hold a caller (a DOOR.SYS has 31 or 52)"},
        {"a DOOR.SYS that ends at line 18", "DOOR.SYS",
         {{"DOOR.SYS", crlf({door_lines.begin(), door_lines.begin() + 18})}}, {},
         "Error reading: DOOR.SYS",
         "Error reading: DOOR.SYS: only 18 lines, too short to hold a caller (a DOOR.SYS has 31 or 52)"},
        {"a CALLINFO.BBS that ends at line 4", "CALLINFO.BBS",
         {{"CALLINFO.BBS", crlf({callinfo.begin(), callinfo.begin() + 4})}}, {},
         "Error reading: CALLINFO.BBS",
         "Error reading: CALLINFO.BBS: only 4 lines, too short to hold a caller (a CALLINFO.BBS has 38)"},
        {"a FIFO, never read", "DOOR.SYS", {}, {}, "ERROR: Unable to open: DOOR.SYS",
         "ERROR: Unable to open: DOOR.SYS: not a regular file", [] { fixtures::make_fifo("DOOR.SYS"); }},
        {"a FIFO as CALLINFO.BBS", "callinfo.bbs", {}, {}, "ERROR: Unable to open: CALLINFO.BBS",
         "ERROR: Unable to open: callinfo.bbs: not a regular file", [] { fixtures::make_fifo("CALLINFO.BBS"); }},
    };
    for (const auto& c : cases) fixtures::expect_open_failure(c);
}

namespace {

// Writes bytes as capital hex pairs with a blank between them, so 3F and 90 give "3F 90", and no
// bytes give an empty string. The result is compared as text with the answers file, so the format
// must stay the same as there.
std::string hex_bytes(const uint8_t* s, size_t n) {
    std::string out;
    // Just large enough for a blank, two digits and the terminator.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", s[i]);
        out += b;
    }
    return out;
}

// Encodes one code point as UTF-8, choosing one to four bytes by its size. Surrogates are not
// refused: D800 to DFFF go through the three-byte branch, which lets the test below feed the
// converter those ill-formed sequences as well. Values above 10FFFF are not expected.
std::string utf8_of(uint32_t cp) {
    std::string s;
    const auto put = [&](uint32_t v) { s += static_cast<char>(v); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        // For U+00C9 the upper bits are C9 >> 6 = 3, giving C3, and the lower six are 9, giving
        // 89. This is the pair used as the mark of UTF-8 in the test below.
        put(0xC0 | (cp >> 6)), put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For U+20AC this gives E2 from the top four bits (2), 82 from the middle six (2) and AC
        // from the lowest six (2C).
        put(0xE0 | (cp >> 12)), put(0x80 | ((cp >> 6) & 0x3F)), put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18)), put(0x80 | ((cp >> 12) & 0x3F)), put(0x80 | ((cp >> 6) & 0x3F)),
            put(0x80 | (cp & 0x3F));
    }
    return s;
}

}  // namespace

// The reader's step from UTF-8 back to CP437 over the whole of its input
// space, which no number of drop files could cover: every code point, and
// every short byte string beside a mark of UTF-8, converted as the kit did
// when it kept a code page table of its own (tests/data holds its answers).
TEST(DropfileUtf8, EveryCharacterAndByteStringAsTheKitsOwnTableGaveThem) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/utf8_to_cp437_answers");
    // Stops the test here, since without the answers each later comparison would fail and hide the
    // real cause.
    ASSERT_TRUE(in) << "no answers file";
    std::map<uint32_t, std::string> answers;
    uint64_t expected_hash = 0;
    // Each line is a key, blanks and an answer. The key "sequences" carries the hash for the byte
    // strings, in hex; other keys are code points in hex, with the expected bytes as text. Empty
    // lines and lines that start with # are passed over.
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        std::string rest;
        std::getline(fields, rest);
        // Drops the blanks between key and answer. If nothing follows the key, the search gives
        // npos and the erase clears the whole string, leaving an empty answer.
        rest.erase(0, rest.find_first_not_of(' '));
        if (key == "sequences")
            expected_hash = std::stoull(rest, nullptr, 16);
        else
            answers[static_cast<uint32_t>(std::stoul(key, nullptr, 16))] = rest;
    }
    // Guards against a cut or changed answers file. A lost entry would otherwise silently turn
    // into the default "3F 90" used below.
    ASSERT_EQ(answers.size(), 2304u);

    int wrong = 0;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // The appended C3 89 marks the text as UTF-8. Without it a character that is no mark by
        // itself could be left as raw bytes, as the drop file case with E1 81 82 shows. The mark
        // itself converts to 90, which is why the default answer ends in 90. At most 4 + 2 bytes
        // go into the buffer of 8.
        const std::string text = utf8_of(cp) + "\xC3\x89";
        uint8_t b[8];
        std::memcpy(b, text.data(), text.size());
        // The conversion works in place and returns the new length. The order in which the two
        // arguments are evaluated does not matter: the first is only the address of b, and its
        // bytes are read inside hex_bytes, after the conversion.
        const std::string got = hex_bytes(b, utf8_to_cp437(b, text.size()));
        const auto it = answers.find(cp);
        // Code points that are not in the answers file must come out as "?" (3F), followed by the
        // converted mark.
        const std::string want = it == answers.end() ? "3F 90" : it->second;
        // Counts each mismatch but prints only the first ten, so a broken table does not flood the
        // log with over a million lines. The first one already fails the test.
        if (got != want && ++wrong <= 10) ADD_FAILURE() << std::hex << "U+" << cp << ": " << got << ", not " << want;
    }

    // The byte strings are too many to store an answer for each, so their results are folded into
    // one 64-bit hash by xor and multiply. The start value, the multiplier and the order of the
    // inputs all shape the result: changing one of them requires a new "sequences" value in the
    // answers file.
    uint64_t hash = 1469598103934665603ull;
    const auto convert = [&](const uint8_t* text, size_t n) {
        uint8_t b[8];
        std::memcpy(b, text, n);
        const size_t m = utf8_to_cp437(b, n);
        // Hashes the length first and then the m converted bytes, hence the loop up to and
        // including m. The length keeps two results apart when the same bytes are divided
        // differently between neighbouring strings.
        for (size_t i = 0; i <= m; ++i) {
            hash ^= i == 0 ? static_cast<uint8_t>(m) : b[i - 1];
            hash *= 1099511628211ull;
        }
    };
    // S then the mark, and the mark then S.
    const auto both = [&](const uint8_t* s, size_t n) {
        uint8_t text[8];
        std::memcpy(text, s, n);
        text[n] = 0xC3, text[n + 1] = 0x89;
        convert(text, n + 2);
        text[0] = 0xC3, text[1] = 0x89;
        std::memcpy(text + 2, s, n);
        convert(text, n + 2);
    };
    // Trying each third byte would make the four-byte strings 256 / 6 times as many. These values
    // sit at the edges instead: 80 and BF are the ends of the range for continuation bytes, 7F and
    // C0 lie just outside it, and 8F and 90 are neighbours inside.
    constexpr uint8_t kThirds[] = {0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0};
    uint8_t s[4];
    // Covers each string of one, two and three bytes: 256 + 65,536 + 16,777,216, each converted in
    // two positions. The largest shift is 24, which still fits the 32-bit counter.
    for (size_t len = 1; len <= 3; ++len)
        for (uint32_t v = 0; v < (1u << (8 * len)); ++v) {
            // Takes the highest byte first, so v = 0x0102 with two bytes gives 01 02. The hash
            // depends on this order.
            for (size_t k = 0; k < len; ++k) s[k] = static_cast<uint8_t>(v >> (8 * (len - 1 - k)));
            both(s, len);
        }
    // Four-byte strings are limited to first bytes F0 to FF, which makes 16 * 256 * 6 * 256 =
    // 6,291,456 strings. The counters are int because a uint8_t can never exceed 0xFF, and a loop
    // on one would not end.
    for (int first = 0xF0; first <= 0xFF; ++first)
        for (int second = 0; second <= 0xFF; ++second)
            for (const uint8_t third : kThirds)
                for (int fourth = 0; fourth <= 0xFF; ++fourth) {
                    s[0] = static_cast<uint8_t>(first), s[1] = static_cast<uint8_t>(second), s[2] = third,
                    s[3] = static_cast<uint8_t>(fourth);
                    both(s, 4);
                }
    // A single hash tells that some result differs, not which one. To find it, the converted bytes
    // have to be printed from convert and compared with those of a build that passes.
    EXPECT_EQ(hash, expected_hash) << "some byte string converts otherwise than before";
}
