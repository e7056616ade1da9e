// Board entries written for OpenDoors doors, run unchanged by the real
// programs: -D with a drop file or a directory (and -N for the node's own
// file), -SOCKET and -HANDLE for the caller's line, the options taken, and
// those refused with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using fixtures::crlf;
using fixtures::read_available;
using fixtures::SocketPair;
using fixtures::telnet_decode;
using scenario::Observed;
using scenario::run_binary;
using scenario::Scenario;

namespace {

// Runs the two door programs with the command lines a bulletin board would pass them, and judges
// each run by its exit code, its error output, its call log and what reached the caller or the
// screen. Each case fills a Scenario with files, arguments, environment and descriptors, hands it
// to run_binary and compares the Observed result. The tables hold placeholders, because the
// descriptor number and the temporary directory exist only once a case is under way, and filled
// puts them in just before the run. A descriptor given to the door is marked -1 in its fixture
// after the run, so its number must be read from the scenario from then on.
const std::string kAdvert = "PLAIN ADVERT\r\n";

// A board's drop-file directory, outside the door's own, with each file at
// a time of its own (seconds after 2026-01-01 00:00:00 UTC).
struct BoardDir {
    std::string path;
    BoardDir() {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/doorkit-board-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~BoardDir() { std::system(("rm -rf " + path).c_str()); }
    // The destructor deletes the whole tree, so a copy going out of scope would remove the
    // directory while the first object still uses it.
    BoardDir(const BoardDir&) = delete;
    BoardDir& operator=(const BoardDir&) = delete;

    void write(const std::string& name, const std::string& bytes, long age = 0) const {
        const std::string file = path + "/" + name;
        const size_t slash = name.rfind('/');
        // A name may carry one directory level: "node3/door32.sys" first makes node3. The result
        // of mkdir is ignored, so a second file for the same directory is fine, but deeper paths
        // would not be created.
        if (slash != std::string::npos) mkdir((path + "/" + name.substr(0, slash)).c_str(), 0755);
        // The stream is a temporary that closes at the end of this statement. The time is set only
        // after that, since a later flush would replace it with the current time.
        std::ofstream(file, std::ios::binary) << bytes;
        // Both access and modification time are set, in whole seconds. Files given the same age
        // therefore tie exactly, which the "written together" case needs, and an age of 5 is newer
        // by exactly five seconds.
        const timespec at[2] = {{1767225600 + age, 0}, {1767225600 + age, 0}};
        utimensat(AT_FDCWD, file.c_str(), at, 0);
    }
};

// A remote call on COM1; its node line tells the files apart in the log.
std::string door_sys(const std::string& node) {
    auto lines = fixtures::door_sys_lines();
    // Fixing the length at 31 makes every index assigned below valid, whatever the fixture
    // returned.
    lines.resize(31);
    lines[0] = "COM1:";
    lines[3] = node;
    lines[19] = "NG";
    return crlf(lines);
}

// A DOOR32.SYS with no handle of its own: the command line names the socket.
std::string door32_sys(const std::string& node) {
    auto lines = fixtures::door32_lines();
    lines[1] = "-1";
    lines[9] = "0";
    // Indexes count from zero, so the node is the eleventh line here, while in DOOR.SYS above it
    // is the fourth.
    lines[10] = node;
    return crlf(lines);
}

// `args` with {S} as the caller's descriptor and {D} as the board's directory.
std::vector<std::string> filled(std::vector<std::string> args, int fd, const std::string& dir) {
    for (std::string& a : args) {
        // {S} must be the whole argument, while {D} may be part of one: with the directory /tmp/b,
        // "{D}/DOOR.SYS" becomes "/tmp/b/DOOR.SYS". The arguments come in by value, so the case
        // table keeps its placeholders.
        if (a == "{S}") a = std::to_string(fd);
        const size_t at = a.find("{D}");
        if (at != std::string::npos) a.replace(at, 3, dir);
    }
    return args;
}

}  // namespace

TEST(BoardCommandLine, AnOpenDoorsEntryRunsEitherProgramOnTheCallersSocket) {
    struct Case {
        const char* what;
        const char* program;
        std::map<std::string, std::pair<std::string, long>> files;  // name: bytes, age
        std::vector<std::string> args;
        std::string taken;  // the drop file the call log names, under the directory
    };
    // The table stores pointers from c_str(), so this string must outlive it and stay unchanged.
    const std::string sample = SAMPLEDOOR_BINARY;
    // The ages are chosen so that a wrong rule picks the wrong file. In the two node cases the
    // shared DOOR.SYS is 60 seconds newer than the node's own file, so going by time alone would
    // fail. Without a node, 5 against 0 decides in either direction, and at 0 against 0 DOOR32.SYS
    // wins.
    const Case cases[] = {
        {"a drop file", PELMORAX_BINARY, {{"DOOR.SYS", {door_sys("1"), 0}}}, {"-D", "{D}/DOOR.SYS", "-SOCKET", "{S}"},
         "DOOR.SYS"},
        {"its directory", PELMORAX_BINARY, {{"DOOR.SYS", {door_sys("1"), 0}}}, {"-D", "{D}", "-SOCKET", "{S}"},
         "DOOR.SYS"},
        {"the sample door, a directory", sample.c_str(), {{"door.sys", {door_sys("1"), 0}}},
         {"-D", "{D}", "-SOCKET", "{S}"}, "door.sys"},
        {"the sample door, -DROPFILE and -HANDLE", sample.c_str(), {{"DOOR.SYS", {door_sys("1"), 0}}},
         {"-DROPFILE", "{D}/DOOR.SYS", "-HANDLE", "{S}"}, "DOOR.SYS"},
        // A board that keeps a directory per node, or a file per node.
        {"the node's directory first, in any case", PELMORAX_BINARY,
         {{"DOOR.SYS", {door_sys("1"), 60}}, {"node3/door32.sys", {door32_sys("3"), 0}}},
         {"-d", "{D}", "-n", "3", "-socket", "{S}"}, "node3/door32.sys"},
        {"the node's own DOOR<N>.SYS", PELMORAX_BINARY,
         {{"DOOR.SYS", {door_sys("1"), 60}}, {"DOOR2.SYS", {door_sys("2"), 0}}},
         {"-D", "{D}", "-N", "2", "-SOCKET", "{S}"}, "DOOR2.SYS"},
        {"a node with no file of its own", PELMORAX_BINARY, {{"DOOR.SYS", {door_sys("1"), 0}}},
         {"-NODE", "4", "-D", "{D}", "-SOCKET", "{S}"}, "DOOR.SYS"},
        // Another door's kind left from an earlier call is older.
        {"the newest kind", PELMORAX_BINARY, {{"DOOR.SYS", {door_sys("1"), 0}}, {"DOOR32.SYS", {door32_sys("3"), 5}}},
         {"-D", "{D}", "-SOCKET", "{S}"}, "DOOR32.SYS"},
        {"the newest kind, the other way", PELMORAX_BINARY,
         {{"DOOR.SYS", {door_sys("1"), 5}}, {"DOOR32.SYS", {door32_sys("3"), 0}}}, {"-D", "{D}", "-SOCKET", "{S}"},
         "DOOR.SYS"},
        {"written together: DOOR32.SYS", PELMORAX_BINARY,
         {{"DOOR.SYS", {door_sys("1"), 0}}, {"DOOR32.SYS", {door32_sys("3"), 0}}}, {"-D", "{D}", "-SOCKET", "{S}"},
         "DOOR32.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, because a drop file left from the case before would
        // take part in the search.
        BoardDir dir;
        for (const auto& [name, file] : c.files) dir.write(name, file.first, file.second);
        SocketPair line;
        Scenario s;
        s.program = c.program;
        s.files["BBS.PEL"] = kAdvert;
        s.files["SAMPLE.TXT"] = "SAMPLE\r\n";
        s.args = filled(c.args, line.door, dir.path);
        s.env["DOORKIT_LOG"] = "call.log";
        s.handed_fds = {line.door};
        const Observed o = run_binary(s);
        line.door = -1;  // closed once handed
        const std::string raw = read_available(line.caller);
        const auto t = telnet_decode(raw);
        EXPECT_EQ(o.exit_code, 0) << o.log;
        // The comparison is made on std::string so that it compares the text; two char pointers
        // would compare addresses.
        const bool front_end = std::string(c.program) == PELMORAX_BINARY;
        EXPECT_NE(t.data.find(front_end ? kAdvert : "Your name? "), std::string::npos) << t.data;
        // The board has set telnet up: the door offers nothing again.
        EXPECT_EQ(t.commands, std::vector<std::string>{}) << fixtures::shown(raw.c_str(), raw.size());
        // A missing log becomes an empty string, so the checks below fail with a message and the
        // next case still runs, where at() alone would throw.
        const std::string log = o.files.count("call.log") ? o.files.at("call.log") : "";
        // The comma ends the match right after the file name, and the full path shows which
        // directory the file was found in.
        EXPECT_NE(log.find("start: drop file " + dir.path + "/" + c.taken + ", "), std::string::npos) << log;
        // The number comes from the scenario because line.door is already -1 here.
        EXPECT_NE(log.find(" on socket handle " + std::to_string(s.handed_fds[0]) + "\n"), std::string::npos)
            << log;
    }
}

TEST(BoardCommandLine, AHandleThatIsNoSocketIsAPlainDescriptor) {
    // A board that hands a door a terminal by number: no telnet on it.
    fixtures::Pty pty;
    ASSERT_GE(pty.slave, 0);
    Scenario s;
    s.files["DOOR.SYS"] = door_sys("1");
    s.files["BBS.PEL"] = kAdvert;
    // The line is named before the drop file here, the reverse of the order in the socket cases.
    s.args = {"-HANDLE", std::to_string(pty.slave), "-D", "DOOR.SYS"};
    s.env["DOORKIT_LOG"] = "call.log";
    s.handed_fds = {pty.slave};
    const Observed o = run_binary(s);
    const int slave = s.handed_fds[0];
    pty.slave = -1;
    const std::string got = read_available(pty.master);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    // 0xFF starts every telnet command and the advert is plain ASCII, so a single such byte would
    // mean that telnet was spoken on the terminal.
    EXPECT_EQ(got.find('\xff'), std::string::npos);
    EXPECT_NE(got.find(kAdvert), std::string::npos) << got;
    // The log says "fd:" here where a socket gives "socket handle". The newline keeps descriptor 7
    // from matching 71.
    EXPECT_NE(o.files.at("call.log").find(" on fd:" + std::to_string(slave) + "\n"), std::string::npos)
        << o.files.at("call.log");
}

TEST(BoardCommandLine, CharsetAndSilentOptionsMapOntoTheSettings) {
    // -CP437UTF8: the caller's terminal is UTF-8, unless --charset says otherwise.
    struct Case {
        std::vector<std::string> args;
        std::string advert;
    };
    // Byte FE in CP437 is the black square, U+25A0, which is E2 96 A0 in UTF-8. The first case
    // expects it converted; the other two expect the byte unchanged, one because --charset
    // overrides the board's option, the other because -NOFOSSIL is accepted without affecting the
    // character set.
    const Case cases[] = {
        {{"-CP437UTF8", "-SOCKET", "{S}", "-D", "DOOR.SYS"}, "BOX \xe2\x96\xa0\r\n"},
        {{"-cp437utf8", "--charset=cp437", "-SOCKET", "{S}", "-D", "DOOR.SYS"}, "BOX \xfe\r\n"},
        {{"-NOFOSSIL", "-SOCKET", "{S}", "-D", "DOOR.SYS"}, "BOX \xfe\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        SocketPair line;
        Scenario s;
        s.files["DOOR.SYS"] = door_sys("1");
        s.files["BBS.PEL"] = "BOX \xfe\r\n";
        s.args = filled(c.args, line.door, "");
        s.handed_fds = {line.door};
        const Observed o = run_binary(s);
        line.door = -1;
        EXPECT_EQ(o.exit_code, 0) << o.log;
        // Telnet commands are stripped first, so that only the text is searched.
        const std::string data = telnet_decode(read_available(line.caller)).data;
        EXPECT_NE(data.find(c.advert), std::string::npos) << fixtures::shown(data.c_str(), data.size());
    }
    // -SILENT: a sysop's terminal gets no local screen.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "-SILENT" : "no -SILENT");
        fixtures::Pty pty;
        ASSERT_GE(pty.slave, 0);
        Scenario s;
        // COM0: marks the call as local, so the screen under test is the terminal the door itself
        // was started on.
        s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
        s.files["BBS.PEL"] = kAdvert;
        s.args = {"-D", "DOOR.SYS"};
        if (silent) s.args.insert(s.args.begin(), "-SILENT");
        s.env["DOORKIT_CONSOLE"] = "";  // the door decides, as it would for a board
        s.stdin_fd = s.stdout_fd = pty.slave;
        const Observed o = run_binary(s);
        const std::string drawn = read_available(pty.master);
        EXPECT_EQ(o.exit_code, 0) << o.log;
        // One comparison covers both runs: the word must be there without -SILENT and absent with
        // it. A single word is searched for because the full advert need not arrive as one
        // unbroken string.
        EXPECT_EQ(drawn.find("ADVERT") != std::string::npos, !silent) << drawn;  // drawn word by word
    }
}

TEST(BoardCommandLine, OptionsThatAskForWhatTheDropFileGivesAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // Each text repeats the option as it was typed, so -L and -local differ. When the line is
    // named twice, the board's option is the one reported whether --line= comes before or after
    // it; between two board options it is the later one, so -SOCKET 7 -HANDLE 8 blames -HANDLE 8.
    const Case cases[] = {
        {{"-L"}, "-L: not taken: a local call is one the drop file marks as local (\"Local\" speed, COM0:, "
                 "DOOR32.SYS comm type 0)"},
        {{"-local"}, "-local: not taken: a local call is one the drop file marks as local (\"Local\" speed, COM0:, "
                     "DOOR32.SYS comm type 0)"},
        {{"-B", "38400"}, "-B 38400: not taken: the speed is the drop file's, and a serial device keeps the speed the "
                          "board set"},
        {{"-Baud", "38400"}, "-Baud 38400: not taken: the speed is the drop file's, and a serial device keeps the "
                             "speed the board set"},
        {{"-P", "COM1"}, "-P COM1: not taken: the port is the drop file's; name the caller's line with --line="},
        {{"-IRQ", "4"}, "-IRQ 4: not taken: the drop file's COM port is a 16550A wired to the line --line= names"},
        {{"-NOFIFO"}, "-NOFIFO: not taken: the drop file's COM port is a 16550A wired to the line --line= names"},
        {{"-C", "door.cfg"}, "-C door.cfg: not taken: there is no configuration file; the settings are --NAME=VALUE "
                             "options or DOORKIT_NAME variables (see --help)"},
        {{"-MAXTIME", "30"}, "-MAXTIME 30: not taken: the caller's time comes from the drop file"},
        {{"-USERNAME", "Jane"}, "-USERNAME Jane: not taken: the caller's record comes from the drop file"},
        {{"-PERSONALITY"}, "-PERSONALITY: not taken: the status line has one form"},
        // Values, and names of nothing.
        {{"-T", "30"}, "-T: unknown option (see --help)"},
        {{"-N", "zero"}, "-N zero: bad value (expected a node number, 1 to 65535)"},
        {{"-N", "0"}, "-N 0: bad value (expected a node number, 1 to 65535)"},
        {{"-SOCKET", "x"}, "-SOCKET x: bad value (expected a descriptor number)"},
        {{"-SOCKET", "7", "--line=stdio"}, "-SOCKET 7: the caller's line is named twice (--line=stdio)"},
        {{"--line=stdio", "-HANDLE", "7"}, "-HANDLE 7: the caller's line is named twice (--line=stdio)"},
        {{"-SOCKET", "7", "-HANDLE", "8"}, "-HANDLE 8: the caller's line is named twice"},
        {{"-D", "DOOR.SYS", "-DROPFILE", "DOOR.SYS"}, "-DROPFILE DOOR.SYS: the drop file is named twice"},
        {{"-SOCKET"}, "-SOCKET: needs a value (see --help)"},
    };
    // Both programs must refuse with the very same words.
    for (const char* program : {PELMORAX_BINARY, SAMPLEDOOR_BINARY}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.said);
            Scenario s;
            s.program = program;
            s.files["DOOR.SYS"] = door_sys("1");
            s.args = c.args;
            // A bare -SOCKET must stay last: with the path appended, DOOR.SYS would be read as its
            // value and the case would no longer test a missing one. "-SOCKET 7" ends in 7, so it
            // does get the path.
            if (c.args.back() != "-SOCKET") s.args.push_back("DOOR.SYS");
            s.env["DOORKIT_LOG"] = "call.log";
            s.expected_exit = 1;
            const Observed o = run_binary(s);
            EXPECT_EQ(o.log, c.said + "\n");
            // DOORKIT_LOG names a log, yet DOOR.SYS is the only file afterwards, so the refusal
            // comes before the log is opened.
            EXPECT_EQ(o.files, (std::map<std::string, std::string>{{"DOOR.SYS", door_sys("1")}}));  // no log
            EXPECT_EQ(o.screen_text(), "");  // no machine was started
        }
    }
}

TEST(BoardCommandLine, ADirectoryWithNoDropFileIsSaidToBeOne) {
    struct Case {
        std::vector<std::string> args;
        std::string why;
    };
    const Case cases[] = {
        {{"-D", "{D}"}, "a directory with no DOOR32.SYS, DOOR.SYS, PCBOARD.SYS or CALLINFO.BBS in it"},
        {{"-D", "{D}", "-N", "3"},
         "a directory with no DOOR32.SYS, DOOR.SYS, PCBOARD.SYS or CALLINFO.BBS in it or its node3/, and no "
         "DOOR3.SYS"},
        // Given as the path itself, a directory is searched just the same.
        {{"{D}"}, "a directory with no DOOR32.SYS, DOOR.SYS, PCBOARD.SYS or CALLINFO.BBS in it"},
    };
    for (const Case& c : cases) {
        BoardDir dir;
        // Near misses: a drop-file name with a suffix must not count, and node3 exists but holds
        // nothing usable, so the -N 3 case fails on its contents and not on a missing directory.
        dir.write("DOOR.SYS.old", door_sys("1"));
        dir.write("node3/notes.txt", "no drop file\r\n");
        Scenario s;
        s.args = filled(c.args, -1, dir.path);
        s.expected_exit = 1;
        const Observed o = run_binary(s);
        // The screen shows the path in capitals and without the reason, while the log below keeps
        // its case and adds the reason. mkdtemp may pick lower-case letters, so the expected text
        // is worked out from the actual path.
        EXPECT_EQ(o.row(1), "ERROR: Unable to open: " + [&] {
            std::string upper = dir.path;
            // toupper is undefined for negative values other than EOF, hence the cast through
            // unsigned char.
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return upper;
        }());
        EXPECT_EQ(o.log, "ERROR: Unable to open: " + dir.path + ": " + c.why + "\n");
    }
}

TEST(BoardCommandLine, ABoardsOptionAfterThePathIsSaidAndNotTaken) {
    Scenario s;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
    s.files["BBS.PEL"] = kAdvert;
    // The values 7 and elsewhere belong to the options passed over, and PORT:03F8:4 is an ordinary
    // argument after the path.
    s.args = {"DOOR.SYS", "-SOCKET", "7", "-d", "elsewhere", "PORT:03F8:4"};
    const Observed o = run_binary(s);
    // The match is exact: one line for each option, and none for the values or the PORT argument.
    EXPECT_EQ(o.log,
              "-SOCKET after the drop-file path is not taken: options go before it\n"
              "-d after the drop-file path is not taken: options go before it\n");
    // The call still goes ahead with the DOOR.SYS named first. It is a local one, so its text is
    // looked for on the screen.
    EXPECT_NE(o.screen_text().find("Now - on to the Door...Please Wait"), std::string::npos) << o.screen_text();
}
