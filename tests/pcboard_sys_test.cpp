// PCBOARD.SYS: both layouts read into the caller record, the failures at
// open, the deny-all hold on the file, and the write-back that leaves the
// host's file as it was apart from the bytes the door owns.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "kit/doorkit.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/runner.h"

using fixtures::Expect;
using fixtures::expect_fields;
using fixtures::field;
using fixtures::Record;
using scenario::Observed;
using scenario::file_text;
using scenario::run;
using scenario::run_binary;
using scenario::Scenario;

namespace {

// Runs the reader by itself on the given bytes, without opening a door, and hands back the run.
// The reader's answer and the caller record travel as reports, which expect_fields then compares
// by name.
Observed read_pcboard(const std::string& bytes) {
    Scenario s;
    s.files["PCBOARD.SYS"] = bytes;
    s.body = [] {
        // 128 is the length of a whole PCBOARD.SYS record, the same figure that the cut-short
        // message gives.
        scenario::report("answer", read_pcboard_sys("PCBOARD.SYS", 128));
        fixtures::report_record();
    };
    Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;  // a sanitizer report ends the child otherwise
    return o;
}

// A whole door on a local call: open, then close with `during` run between.
Observed door_run(const std::string& bytes, std::function<void()> during = [] {}) {
    Scenario s;
    s.files["PCBOARD.SYS"] = bytes;
    // Captured by value, so the body holds its own copy of the function.
    s.body = [during] {
        // An empty text in a writable array, since open_door takes plain char pointers.
        static char no_text[] = "";
        open_door(fixtures::path("PCBOARD.SYS"), no_text, no_text);
        // What this sets, such as time_credit, is what close_door then settles in the file.
        during();
        close_door();
    };
    return run(s);
}

// Turns a record of either layout into a local call, which the door can run without a caller line.
// A colon at byte 114 marks the newer layout: its event time starts at 112, as in 04:30. There the
// speed at 18 becomes Local; in the older layout the field at 10 has room for four letters only,
// as the name begins at 14. The record must reach past byte 114.
Record local_call(Record r) {
    if (r.bytes[114] == ':') return r.put(18, "Local");
    return r.put(10, "Loca");
}

// A directory the door reaches by a path that upper-casing leaves alone.
struct HostDir {
    // Two ways to the same directory: abs is for the test itself, rel for the door, whose working
    // directory must lie directly below /tmp for it to lead there.
    std::string abs, rel;
    HostDir() {
        // The process id keeps test programs that run side by side apart, the counter the
        // directories within one of them. Capitals and digits are all the name has, so
        // upper-casing changes nothing.
        const std::string name = "DROPFILE" + std::to_string(getpid()) + "T" + std::to_string(counter()++);
        abs = "/tmp/" + name;
        rel = "../" + name;
        mkdir(abs.c_str(), 0755);
    }
    ~HostDir() {
        // Takes the directory away with everything in it, including files that the door may have
        // added.
        std::system(("rm -rf " + abs).c_str());
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        // Binary, so that no byte is translated. The stream is a temporary that closes at the end
        // of this statement, so the bytes are in the file before the path is returned.
        std::ofstream(abs + "/" + name, std::ios::binary) << bytes;
        return abs + "/" + name;
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

}  // namespace

// The numbers beside the expected values are byte offsets in the record. Each field is checked, so
// a reader that is off by one somewhere shows at the field where it goes wrong.
TEST(PcboardSys, NewerLayoutFieldByField) {
    const Observed o = read_pcboard(fixtures::pcboard_newer().bytes);
    // Times of day are kept in minutes: time_on 555 is 9 * 60 + 15, the 09:15 of time_logged.
    // Bytes that do not print are reported as escapes, \x01 for example.
    expect_fields(o,
                  {
                      {"answer", "0"}, {"PCB", "1"}, {"PCB12", "0"},
                      {"display", "1"}, {"printer", "0"}, {"pagebell", "1"}, {"callalarm", "0"},  // 0-7
                      {"sysop_next", "N"},                                                         // 8
                      {"error_connection", "1"},                                                   // 9
                      {"graphics", "1"},                                                           // 11
                      {"netchat", "A"},                                                            // 12
                      {"bps_open", "38400"},                                                       // 13
                      {"baud_rate", "14400"},                                                      // 18
                      {"user_record", "17"},                                                       // 23
                      {"firstname", "JOHN"},                                                       // 25
                      {"password", "SECRET"},                                                      // 40
                      {"time_on", "555"},                                                          // 52
                      {"prev_used", "30"},                                                         // 54
                      {"time_logged", "09:15"},                                                    // 56
                      {"time_limit", "60"},                                                        // 61
                      {"dload_limit", "2048"},                                                     // 63
                      {"current_conf", "3"},                                                       // 65
                      {"pcb_conf_a", "\\x01\\x02\\x03\\x04\\x05"},                                 // 66
                      {"pcb_conf_b", "\\x10 0@P"},                                                 // 71
                      {"time_added", "5"},                                                         // 76
                      {"time_credit", "9"},                                                        // 78
                      {"language", ".FRE"},                                                        // 80
                      {"fullname", "JOHN Q"},                                                      // 84
                      {"min_left", "45"},                                                          // 109
                      {"node", "2"},                                                               // 111
                      {"event_time", "04:30"},                                                     // 112
                      {"event_active", "1"}, {"event_slide", "0"},                                 // 117, 119
                      {"mem_msg", "\\x11\"3D"},                                         // 121
                      {"port", "2"}, {"aport", "2"},                                               // 125
                  },
                  "newer");
}

TEST(PcboardSys, OlderLayoutFieldByField) {
    const Observed o = read_pcboard(fixtures::pcboard_older().bytes);
    // The older layout holds its times as seconds in Microsoft's binary floating point, and the
    // record has them in minutes: time_on 60 is the 01:00 of time_logged. The last row guards
    // against values read from offsets that mean something else in this layout.
    expect_fields(o,
                  {
                      {"answer", "0"}, {"PCB", "1"}, {"PCB12", "1"},
                      {"display", "1"}, {"printer", "0"}, {"pagebell", "1"}, {"callalarm", "0"},
                      {"sysop_next", "X"},
                      {"baud_rate", "2400"}, {"port", "1"},  // 10
                      {"fullname", "MARY ANN"},              // 14
                      {"firstname", "MARY"},                 // 41
                      {"graphics", "1"},                     // 56
                      {"password", "PASSWD"},                // 58
                      {"user_record", "23"},                 // 70
                      {"time_on", "60"},                     // 72, MBF seconds
                      {"time_limit", "90"},                  // 76, MBF seconds
                      {"time_logged", "01:00"},              // 84
                      {"current_conf", "4"},                 // 89
                      {"time_added", "7"},                   // 109
                      {"time_credit", "9"},                  // 119
                      {"language", ".GER"},                  // 121
                      {"error_connection", "1"},             // 125
                      {"netchat", "B"},                      // 127
                      {"node", " "},
                      // What the older layout does not hold stays as it was.
                      {"bps_open", ""}, {"min_left", "0"}, {"event_time", ""}, {"aport", ""},
                  },
                  "older");
}

TEST(PcboardSys, FieldEncodings) {
    // One change to a good record, and just the fields that the change bears on.
    struct Case {
        const char* what;
        Record record;
        std::vector<Expect> expect;
    };
    // Names keep two words at most, MARY ANN JONES giving MARY ANN, and a single word keeps one
    // blank behind it. User record 1 is the sysop in both layouts, whatever name the file holds.
    // Seconds become minutes by dropping the fraction: 32768 / 60 is 546.1 and gives 546, 119.75 /
    // 60 gives 1, and 86399 / 60 gives 1439. Negative values keep their sign, and one too large
    // for 16 bits stops at 32767.
    const Case cases[] = {
        {"graphics N", fixtures::pcboard_newer().put(11, "N"), {{"graphics", "0"}}},
        {"graphics 7", fixtures::pcboard_newer().put(11, "7"), {{"graphics", "0"}}},
        {"node 100 and more", fixtures::pcboard_newer().byte(111, 200), {{"node", "200"}}},
        {"node 0", fixtures::pcboard_newer().byte(111, 0), {{"node", "0"}}},
        {"no port", fixtures::pcboard_newer().put(125, "0"), {{"port", "0"}, {"aport", "0"}}},
        {"a port byte that is no digit", fixtures::pcboard_newer().put(125, "Z"), {{"port", "0"}}},
        {"one-word name", fixtures::pcboard_newer().put(84, "CHER" + std::string(21, ' ')), {{"fullname", "CHER "}}},
        {"three words", fixtures::pcboard_newer().put(84, "MARY ANN JONES"), {{"fullname", "MARY ANN"}}},
        {"a name without a blank", fixtures::pcboard_newer().put(84, std::string(25, 'A')),
         {{"fullname", std::string(25, 'A')}}},
        {"a second word up to the field's end", fixtures::pcboard_newer().put(84, "AL " + std::string(22, 'B')),
         {{"fullname", "AL " + std::string(22, 'B')}}},
        {"sysop, newer", fixtures::pcboard_newer().word(23, 1), {{"fullname", "SYSOP"}, {"firstname", "SYSOP"}}},
        {"sysop, older", fixtures::pcboard_older().word(70, 1), {{"fullname", "SYSOP"}, {"firstname", "SYSOP"}}},
        {"older local call", fixtures::pcboard_older().put(10, "Loca"), {{"baud_rate", "Local"}, {"port", "0"}}},
        {"older, no error correction", fixtures::pcboard_older().put(125, " "), {{"error_connection", "0"}}},
        {"older, logon after 09:06:07", fixtures::pcboard_older().mbf(72, 32768), {{"time_on", "546"}}},
        {"older, logon at 23:59:59", fixtures::pcboard_older().mbf(72, 86399), {{"time_on", "1439"}}},
        {"older, zero time", fixtures::pcboard_older().mbf(76, 0), {{"time_limit", "0"}}},
        {"older, fractional seconds", fixtures::pcboard_older().mbf(76, 119.75), {{"time_limit", "1"}}},
        {"older, negative seconds", fixtures::pcboard_older().mbf(76, -3600), {{"time_limit", "-60"}}},
        {"older, a huge exponent", fixtures::pcboard_older().put(76, "\xFF\xFF\x7F\xFF"), {{"time_limit", "32767"}}},
    };
    for (const Case& c : cases) expect_fields(read_pcboard(c.record.bytes), c.expect, c.what);
}

TEST(PcboardSys, FailuresAtOpenEndTheDoorWithCode1) {
    Record blank = fixtures::pcboard_newer();
    // Twenty blanks from byte 9 on cover exactly bytes 9 to 28.
    blank.put(9, std::string(20, ' '));
    const std::string whole = local_call(fixtures::pcboard_newer()).bytes;
    // Each case gives the path handed over, the files present, the sizes of memory request to
    // refuse, the text on the screen and the text on standard error. The screen shows the path in
    // capitals and standard error shows it as the host spelled it. Cases that need more than a
    // plain file make it in the function at their end.
    std::vector<fixtures::OpenFailure> cases = {
        {"missing", "pcboard.sys", {}, {}, "ERROR: Unable to open: PCBOARD.SYS",
         "ERROR: Unable to open: pcboard.sys: no such file"},
        {"empty", "pcboard.sys", {{"PCBOARD.SYS", ""}}, {}, "Error reading: PCBOARD.SYS",
         "Error reading: pcboard.sys: the file is empty"},
        {"blank at 9 to 28", "pcboard.sys", {{"PCBOARD.SYS", blank.bytes}}, {}, "Error reading: PCBOARD.SYS",
         "Error reading: pcboard.sys: no caller in it (bytes 9 to 28 are blank)"},
        {"no memory for the image", "pcboard.sys", {{"PCBOARD.SYS", fixtures::pcboard_newer().bytes}}, {128},
         "Unable to allocate memory"},
        {"a FIFO, never read", "PCBOARD.SYS", {}, {}, "ERROR: Unable to open: PCBOARD.SYS",
         "ERROR: Unable to open: PCBOARD.SYS: not a regular file", [] { fixtures::make_fifo("PCBOARD.SYS"); }},
        {"a directory", "PCBOARD.SYS", {}, {}, "ERROR: Unable to open: PCBOARD.SYS",
         "ERROR: Unable to open: PCBOARD.SYS: a directory", [] { mkdir("PCBOARD.SYS", 0755); }},
        {"read-only: the write-back needs more", "PCBOARD.SYS", {{"PCBOARD.SYS", whole}}, {},
         "ERROR: Unable to open: PCBOARD.SYS (read-only; the door writes it back)",
         "ERROR: Unable to open: PCBOARD.SYS: permission denied (read-only; the door writes it back)",
         [] { fixtures::make_read_only("PCBOARD.SYS"); }},
        {"neither readable nor writable", "PCBOARD.SYS", {{"PCBOARD.SYS", whole}}, {},
         "ERROR: Unable to open: PCBOARD.SYS", "ERROR: Unable to open: PCBOARD.SYS: permission denied",
         [] { fixtures::make_unreadable("PCBOARD.SYS"); }},
    };
    // A record cut anywhere short of its 128 bytes is damage, not a call.
    for (const size_t cut : {1u, 20u, 60u, 100u, 114u, 127u})
        cases.push_back({"cut short", "PCBOARD.SYS", {{"PCBOARD.SYS", whole.substr(0, cut)}}, {},
                         "Error reading: PCBOARD.SYS",
                         "Error reading: PCBOARD.SYS: cut short at " + std::to_string(cut) +
                             " bytes (a PCBOARD.SYS has 128)"});
    // The cuts go from a single byte to 127, one short of whole. The one at 114 ends right before
    // the byte by which the layouts are told apart.
    for (const auto& c : cases) fixtures::expect_open_failure(c);
}

TEST(PcboardSys, HeldAgainstEveryOtherOpenerUntilClosed) {
    Scenario s;
    s.files["PCBOARD.SYS"] = local_call(fixtures::pcboard_newer()).bytes;
    s.body = [] {
        // Returns 1 for an open that was granted and the negated DOS error code otherwise, so one
        // number tells both outcomes. A granted handle is not closed; among the three calls below
        // only the last should be granted.
        auto try_open = [](uint8_t sharing) {
            pc::Regs r;
            r.ax.set_h(pc::dos_fn::open);
            r.ax.set_l(static_cast<uint8_t>(pc::open_mode::read | sharing));
            r.ptr = const_cast<char*>("PCBOARD.SYS");
            pc::intr(pc::vector_no::dos, r);
            return (r.flags & pc::flag::carry) ? -static_cast<long>(r.ax.x) : 1L;
        };
        static char no_text[] = "";
        open_door(fixtures::path("PCBOARD.SYS"), no_text, no_text);
        scenario::check("deny-none open while open", try_open(pc::open_mode::deny_none),
                        -pc::dos_error::sharing_violation);
        scenario::check("deny-all open while open", try_open(pc::open_mode::deny_all),
                        -pc::dos_error::sharing_violation);
        // A host that takes a POSIX lock is kept out as well.
        const int host = open("PCBOARD.SYS", O_RDWR);
        // Start and length stay zero, which for a POSIX lock means the whole file.
        struct flock l {};
        // A read lock is refused only where someone else holds a write lock, so this shows that
        // the door's hold is exclusive and not merely shared.
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        scenario::check("a POSIX lock while open", fcntl(host, F_SETLK, &l), -1);
        // Closing any descriptor of a file also drops the process's own POSIX locks on it, so
        // checks of the door's hold belong above this line.
        close(host);
        close_door();
        // Deny-all asks for the file alone, so it succeeds only if the door has let go of it
        // entirely.
        scenario::check("deny-all open after the close", try_open(pc::open_mode::deny_all), 1);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(PcboardSys, HostHoldingTheFileKeepsTheDoorOut) {
    struct Case {
        const char* what;
        // Takes the lock on an open descriptor and tells whether it was granted.
        std::function<bool(int fd)> lock;
    };
    // Makes a locking function for the given type. The type is copied into the function returned,
    // which outlives this call.
    auto posix_lock = [](short type) {
        return [type](int fd) {
            struct flock l {};
            l.l_type = type;
            l.l_whence = SEEK_SET;
            return fcntl(fd, F_SETLK, &l) == 0;
        };
    };
    const Case cases[] = {
        {"flock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }},
        {"POSIX write lock", posix_lock(F_WRLCK)},
        {"POSIX read lock", posix_lock(F_RDLCK)},
    };
    for (const Case& c : cases) {
        // The file has to exist and be locked before the door starts, so it lives in a directory
        // of the test's own and not among the scenario's files.
        HostDir dir;
        const std::string bytes = local_call(fixtures::pcboard_newer()).bytes;
        const std::string file = dir.write("PCBOARD.SYS", bytes);
        // Open for both: a POSIX read lock needs a descriptor that can read, a write lock one that
        // can write.
        const int fd = open(file.c_str(), O_RDWR);
        // Without the lock in place the door would just run, and the checks below would fail for
        // the wrong reason.
        ASSERT_TRUE(c.lock(fd)) << c.what;
        Scenario s;
        s.args = {dir.rel + "/PCBOARD.SYS"};
        s.expected_exit = 1;
        // The program runs as a process of its own, which matters here: POSIX locks held by one
        // process do not keep that same process out.
        const Observed o = run_binary(s);
        // Kept open until the door has ended, because closing the descriptor gives up the lock.
        close(fd);
        const std::string message = "ERROR: Unable to open: " + dir.rel + "/PCBOARD.SYS";
        EXPECT_EQ(o.row(1), message) << c.what;
        EXPECT_EQ(o.log, message + ": locked by another program\n") << c.what;
        // Being kept out must also mean that nothing was written.
        EXPECT_EQ(file_text(file), bytes) << c.what;
    }
}

TEST(PcboardSys, TheHostsSpellingIsTheFileReadAndWrittenBack) {
    struct Case {
        const char* what;
        std::string given;                         // the path the host hands over
        std::map<std::string, std::string> files;  // name: the credit word it holds
        std::string read;                          // the file whose credit the door took and wrote back
    };
    // The path as given wins if it exists. Only if it does not are other spellings tried, and
    // among several the lowest in byte order is taken: capitals sort before small letters, so
    // PCBOARD.SYS comes before Pcboard.sys.
    const Case cases[] = {
        {"the host's lower-case file over an old upper-case one", "pcboard.sys",
         {{"pcboard.sys", "\x05"}, {"PCBOARD.SYS", "\x07"}}, "pcboard.sys"},
        {"exact spelling over other spellings", "Pcboard.Sys",
         {{"pcboard.sys", "\x05"}, {"Pcboard.Sys", "\x06"}, {"PCBOARD.SYS", "\x07"}}, "Pcboard.Sys"},
        {"another spelling only when the path does not exist", "pcboard.sys", {{"PCBOARD.SYS", "\x07"}},
         "PCBOARD.SYS"},
        {"several other spellings: the lowest in byte order", "pcboard.sys",
         {{"Pcboard.sys", "\x05"}, {"PCBOARD.SYS", "\x07"}}, "PCBOARD.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        // Each file gets a credit of its own, which tells afterwards which one was read. The
        // credit is a 16-bit word at byte 78, low byte first, hence the zero after the character.
        for (const auto& [name, credit] : c.files)
            s.files[name] = local_call(fixtures::pcboard_newer()).put(78, credit + std::string(1, '\0')).bytes;
        const std::string given = c.given;
        // The low byte alone is the whole credit here, as the values are all below 256.
        const long credit = c.files.at(c.read)[0];
        s.body = [given, credit] {
            static char no_text[] = "";
            open_door(fixtures::path(given.c_str()), no_text, no_text);
            // A wrong choice of file shows here already, as another file's credit.
            scenario::check("time_credit_old: the credit of the file read", time_credit_old, credit);
            // At close this is added to the credit read at open: 5 in the file becomes 15.
            time_credit = 10;
            close_door();
        };
        const Observed o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.what << o.log;
        // Goes over all the files as they were set up, so a write to one of the other spellings is
        // caught as well as a missing one to the right file.
        for (const auto& [name, bytes] : s.files) {
            std::string expected = bytes;
            if (name == c.read) expected[78] = static_cast<char>(credit + 10);
            EXPECT_EQ(o.files.at(name), expected) << c.what << ": " << name;
        }
    }
}

TEST(PcboardSys, WriteBackChangesOnlyTheCreditWord) {
    struct Case {
        const char* what;
        std::string bytes;
        // Where the low byte of the credit word lies: 78 in the newer layout, 119 in the older.
        size_t credit_at;
    };
    const std::string newer = local_call(fixtures::pcboard_newer()).bytes;
    const std::string older = local_call(fixtures::pcboard_older()).bytes;
    // Some hosts' records go on past byte 128. Such an extension is not the door's, so it must
    // come back byte for byte and at its old length. The bytes above 7F and the low control
    // characters would show any translation on the way.
    const Case cases[] = {
        {"newer", newer, 78},
        {"older", older, 119},
        {"newer with a 16-byte extension", newer + std::string("\x01\x02\x03\x04\x05\x06\x07\x08xtension", 16), 78},
        {"older with a 20-byte extension", older + std::string(20, '\xEE'), 119},
    };
    for (const Case& c : cases) {
        // A door that opens and closes without granting credit must give back the same bytes
        // throughout, the extension included.
        const Observed unchanged = door_run(c.bytes);
        EXPECT_EQ(unchanged.exit_code, 0) << c.what;
        EXPECT_EQ(unchanged.files.at("PCBOARD.SYS"), c.bytes) << c.what;

        // Now with a credit to settle, which should change a single word and nothing around it.
        const Observed credited = door_run(c.bytes, [] { time_credit = 12; });
        std::string expected = c.bytes;
        expected[c.credit_at] = 9 + 12;  // the 9 read at open, then the 12 settled at close
        // The sum, 21, fits into the low byte, so the high byte of the word is 0.
        expected[c.credit_at + 1] = 0;
        EXPECT_EQ(credited.files.at("PCBOARD.SYS"), expected) << c.what;
    }
}

// Unlike the runs above, this one takes the program from its command line to its end, so
// everything the front end does between open and close is covered too.
TEST(PcboardSys, WholeFrontEndRunLeavesTheFileAsTheHostWroteIt) {
    HostDir dir;
    // 128 bytes of record and 16 of extension, 144 in all, none of which may be lost.
    const std::string bytes = local_call(fixtures::pcboard_newer()).bytes + "EXTENSION-OF-16B";
    const std::string file = dir.write("PCBOARD.SYS", bytes);
    Scenario s;
    s.args = {dir.rel + "/PCBOARD.SYS"};
    const Observed o = run_binary(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    std::string after = file_text(file);
    // Has to hold before the bytes are compared by position: a shorter file would put the patch
    // below in the wrong place or past the end.
    ASSERT_EQ(after.size(), bytes.size());
    // The minutes-left word is the door's to keep current; the rest is the host's.
    after.replace(109, 2, bytes.substr(109, 2));
    // With the two bytes at 109 and 110 put back as the host had them, any other difference is one
    // that the door should not have made.
    EXPECT_EQ(after, bytes);
}

// Unlike PCBOARD.SYS, these line-based drop files are not written back at all. Not even a rewrite
// with the same contents is allowed, hence the check on the file's time.
TEST(LineDropfiles, WholeFrontEndRunLeavesTheFileAndItsTimeAlone) {
    auto door_sys = fixtures::door_sys_lines();
    door_sys[0] = "COM0:";
    auto callinfo = fixtures::callinfo_lines();
    callinfo[1] = "5";
    callinfo[28] = "L";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"DOOR.SYS", fixtures::crlf(door_sys)},
                                     {"CALLINFO.BBS", fixtures::crlf(callinfo)}}) {
        // A fresh directory for each file, removed at the end of the pass.
        HostDir dir;
        const std::string file = dir.write(name, text);
        // Access and modification time, both set far in the past, so that any write during the run
        // would move the second one to the present.
        const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
        Scenario s;
        s.args = {dir.rel + "/" + name};
        const Observed o = run_binary(s);
        EXPECT_EQ(o.exit_code, 0) << name << o.log;
        EXPECT_EQ(file_text(file), text) << name;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // Catches a file that was written again with the same text, which the comparison of
        // contents cannot see.
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << name;
    }
}
