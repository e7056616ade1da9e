// Nothing the door writes to holds it: the sysop's terminal that stops
// reading (a frozen ssh session, a stopped terminal emulator: here a pty
// whose master is never read), a standard error and a call log nobody reads
// or that take nothing (a full pipe, a full FIFO, a full disk). The real
// program, with the board and the caller scripted inside it on its
// simulated clock (DOORKIT_HOST, DOORKIT_PEER): a door held by one of them
// would never end, and the test would fail at the runner's limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/consoles/socket_console.h"
#include "platform/consoles/tty_console.h"
#include "platform/terminal/console_protocol.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::check;
using scenario::report;
using scenario::run;
using scenario::run_binary;
using scenario::Scenario;

namespace {

std::string colourful_screen(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "\x1b[1;3" + std::to_string(1 + i % 7) + ";4" + std::to_string(i % 8) + "mLine " + std::to_string(i) +
             " of a colourful screen\r\n";
    return s;
}

// A terminal as a sysop's shell leaves it: cooked, echoing.
struct Terminal {
    int master = -1, slave = -1;
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Terminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
};

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

// A pipe whose reader never reads, full to the last byte; the write end is
// blocking, as a board hands it over.
struct FullPipe {
    int read_end = -1, write_end = -1;
    FullPipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        read_end = fds[0];
        write_end = fds[1];
        fill(write_end);
    }
    ~FullPipe() {
        for (int fd : {read_end, write_end})
            if (fd >= 0) close(fd);
    }
    static void fill(int fd) {
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, "x", 1) > 0) {
        }
        fcntl(fd, F_SETFL, flags);
    }
};

}  // namespace

// The door shows a large colourful screen to a caller who reads it at a
// modem's pace, with the terminal console on a terminal that takes nothing;
// the board's SIGTERM, SIGHUP or the caller's hang-up comes two seconds in,
// during the display, with or without a storm of SIGWINCH (a terminal being
// resized all the while) before it.
TEST(StalledReaders, ATerminalThatTakesNothingHoldsNeitherTheCallNorItsEnd) {
    struct Ending {
        const char* name;
        const char* action;  // DOORKIT_HOST's, at 2 s
    };
    const Ending endings[] = {{"SIGTERM", "TERM"}, {"SIGHUP", "HUP"}, {"the caller's hang-up", "HANGUP"}};
    for (const Ending& e : endings) {
        for (bool storm : {false, true}) {
            SCOPED_TRACE(std::string(e.name) + (storm ? ", after a SIGWINCH storm" : ""));
            Terminal console;
            fixtures::SocketPair line;
            ASSERT_GE(console.slave, 0);
            ASSERT_GE(line.door, 0);
            termios before{};
            ASSERT_EQ(tcgetattr(console.slave, &before), 0);
            std::string host = "0:READ=200000,";
            for (int ms = 100; storm && ms < 2000; ms += 5) host += std::to_string(ms) + ":WINCH,";
            host += std::string("2000:") + e.action;

            Scenario s;
            s.machine.log_ports = false;
            s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", "GR");
            s.files["BBSG.PEL"] = colourful_screen(4 << 20);
            s.args = {"--console=tty", "--line=fd:" + std::to_string(line.door), "--log=calls.log", "DOOR.SYS"};
            s.env = {{"DOORKIT_HOST", host}, {"DOORKIT_PEER", std::to_string(line.caller)}, {"TERM", "xterm"}};
            s.stdin_fd = s.stdout_fd = console.slave;
            s.handed_fds = {line.door, line.caller};
            const auto o = run_binary(s);
            line.door = line.caller = -1;

            EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
            ASSERT_TRUE(o.files.count("calls.log"));
            EXPECT_NE(o.files.at("calls.log").find("close: logoff \"CARRIER LOST!!\", exit code 0"), std::string::npos)
                << o.files.at("calls.log");
            // The display went on at the caller's pace while the terminal
            // took nothing, and the end came at once.
            EXPECT_GE(o.caller.size(), 300000u);
            EXPECT_LT(o.caller.size(), 4u << 20);
            EXPECT_GE(o.number("host_ms"), 2000);
            EXPECT_LE(o.number("host_ms"), 3000);
            termios after{};
            ASSERT_EQ(tcgetattr(console.slave, &after), 0);
            EXPECT_TRUE(same_modes(after, before));
        }
    }
}

// A call whose caller hangs up in the front end's pause, so that the end has
// something to say on standard error and in the call log, with each of them
// taking nothing: a pipe the board never empties as standard error, the
// call log on a full disk, and on a FIFO whose reader has stopped.
TEST(StalledReaders, AStandardErrorOrCallLogThatTakesNothingHoldsNothingUp) {
    char tmpl[] = "/tmp/doorkit-stalled-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string fifo = dir + "/calls.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool stderr_full;
        std::string log;
        bool log_refused;  // standard error says the log cannot be written
    };
    const Case cases[] = {
        {"standard error a full pipe", true, "calls.log", false},
        {"the call log on a full disk", false, "/dev/full", true},
        {"the call log on a full FIFO", false, fifo, true},
        {"both", true, fifo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fifo_reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo_reader, 0);
        const int fifo_writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo_writer, 0);
        FullPipe::fill(fifo_writer);
        close(fifo_writer);
        FullPipe err;
        ASSERT_GE(err.write_end, 0);
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);

        Scenario s;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
        s.files["BBS.PEL"] = "THE ADVERT\r\n";
        std::vector<std::string> door = {PELMORAX_BINARY, "--line=stdio", "--log=" + c.log, "DOOR.SYS"};
        if (c.stderr_full) {
            s.program = "/bin/sh";
            s.args = {"-c", "exec \"$0\" \"$@\" 2>&" + std::to_string(err.write_end)};
            s.args.insert(s.args.end(), door.begin(), door.end());
            s.handed_fds = {err.write_end};
            err.write_end = -1;
        } else {
            s.args.assign(door.begin() + 1, door.end());
        }
        s.env = {{"DOORKIT_HOST", "3000:HANGUP"}, {"DOORKIT_PEER", std::to_string(line.caller)}};
        s.stdin_fd = s.stdout_fd = line.door;
        s.handed_fds.push_back(line.caller);
        const auto o = run_binary(s);
        line.caller = -1;
        close(fifo_reader);

        EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
        EXPECT_GE(o.number("host_ms"), 3000);
        EXPECT_LE(o.number("host_ms"), 4000);
        if (c.log == "calls.log") {
            ASSERT_TRUE(o.files.count("calls.log"));
            EXPECT_NE(o.files.at("calls.log").find("close: logoff \"CARRIER LOST!!\", exit code 0"), std::string::npos);
        }
        const std::string refused = "DOORKIT_LOG=" + c.log + ": the call log cannot be written\n";
        if (c.log_refused) {
            EXPECT_EQ(o.log, refused + "CARRIER LOST!!\n");
        } else {
            EXPECT_EQ(o.log, "");
        }
    }
    std::system(("rm -rf " + dir).c_str());
}

namespace {

int connect_unix(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Row `row` of what a terminal shows after `bytes`, trailing blanks removed.
std::string shown_row(const std::string& bytes, int row) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::string text;
    for (int col = 0; col < 80; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        text += cell.chars[0] > 0 && cell.chars[0] < 0x80 ? static_cast<char>(cell.chars[0]) : ' ';
    }
    vterm_free(vt);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Every cell of the window changed, each in a colour of its own: a frame of
// tens of kilobytes.
void change_whole_screen(int frame) {
    pc::Screen& s = pc::machine().screen();
    for (int row = 0; row < 23; ++row)
        for (int col = 0; col < pc::Screen::cols; ++col)
            s.put(row, col,
                  pc::Cell{static_cast<uint8_t>('A' + (row + col + frame) % 26),
                           static_cast<uint8_t>(1 + (row + col + frame) % 15)});
}

}  // namespace

// A terminal, or a viewer, that has fallen behind (it took nothing while the
// door drew frame after frame) when the door ends, its last words written
// after its last wait. One that reads again as the door ends still gets the
// last frame, behind what it had not taken; one that never reads again
// does not keep the door from ending.
TEST(StalledReaders, TheLastFrameReachesATerminalOrViewerThatIsBehindAndOneThatNeverReadsHoldsNothing) {
    for (bool viewer : {false, true}) {
        for (bool reads_at_the_end : {true, false}) {
            SCOPED_TRACE(std::string(viewer ? "a viewer" : "the terminal") +
                         (reads_at_the_end ? " reading as the door ends" : " that never reads"));
            Scenario s;
            s.machine.log_ports = false;
            s.body = [viewer, reads_at_the_end] {
                Terminal t;
                int ready[2], attached[2], ending[2];
                if (t.slave < 0 || pipe(ready) != 0 || pipe(attached) != 0 || pipe(ending) != 0)
                    return report("skipped", 1);
                const std::string path = "console.sock";
                const pid_t door = fork();
                if (door == 0) {
                    if (viewer) {
                        pc::attach_socket_console(pc::machine(), path, pc::CallFacts{"7", "JOHN", "TEST"});
                        (void)!write(ready[1], "L", 1);
                        char a;
                        (void)!read(attached[0], &a, 1);
                    } else {
                        auto console = pc::make_tty_console(pc::machine().console_link(), t.slave, t.slave);
                        if (!console) _exit(99);
                        pc::machine().plug_console(std::move(console));
                    }
                    for (int frame = 0; frame < 60; ++frame) {
                        change_whole_screen(frame);
                        pc::delay(40);
                    }
                    const std::string last = "LAST WORDS";
                    for (size_t i = 0; i < last.size(); ++i)
                        pc::machine().screen().put(5, static_cast<int>(i), pc::Cell{static_cast<uint8_t>(last[i]), 0x0E});
                    (void)!write(ending[1], "E", 1);
                    std::exit(0);
                }
                int fd = t.master;
                if (viewer) {
                    char listening;
                    check("the door serves its console", read(ready[0], &listening, 1), 1);
                    fd = connect_unix(path);
                    const std::string hello = pc::console_protocol::attach_hello(25, 80, "xterm");
                    check("attached", write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
                    pc::delay(100);
                    (void)!write(attached[1], "A", 1);
                }
                char end;
                check("the door is ending", read(ending[0], &end, 1), 1);
                std::string got;
                int status = 0;
                if (reads_at_the_end) {
                    // Only now is anything read, until the door has gone.
                    while (waitpid(door, &status, WNOHANG) == 0) {
                        pollfd p{fd, POLLIN, 0};
                        if (poll(&p, 1, 100) > 0) fixtures::read_more(fd, got, 0);
                    }
                    got += fixtures::read_available(fd);
                    check("the last words on the terminal", shown_row(got, 5).substr(0, 10), "LAST WORDS");
                } else {
                    waitpid(door, &status, 0);
                }
                check("the door's end", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), 0);
                if (viewer) close(fd);
            };
            const auto o = run(s);
            if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
        }
    }
}
