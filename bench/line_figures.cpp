// The door on a real line beside `cat` on the same kind of line, in one run:
// the figures a board with many nodes cares about, each printed with its
// ratio to the reference and the goal it is held to. It runs the real
// program (build/pelmorax) on a remote DOOR.SYS, with the caller on standard
// input and output, and reads what a caller would read.
//
//   display   a 4 MiB ANSI screen, first byte to last, on a socketpair, a
//             pipe pair and a pty, headless and with the terminal console
//             drawing on a terminal of its own
//   start     exec to the first caller byte, and peak RSS over the display
//   idle      wake-ups per second and CPU of one door in its pause, and of
//             the sample door waiting in `input`
//   scale     scheduler time of many doors in their pause at once, and of
//             many sample doors waiting at their name prompt
//   echo      the round trip of a key the caller types into `input` (the
//             sample door's name prompt) and its echo, beside `cat` echoing
//             on the same kind of line
//   flood     a caller typing 11 KB/s at the sample door's name prompt,
//             beside `cat` on the same flow, and one sending as fast as the
//             line takes it, on the real clock: the door's CPU; then 100 MB
//             from the caller at the name prompt, on a socketpair and over
//             telnet, on the simulated clock (so that the line's rate does
//             not make it take hours): the door's memory over the flood, the
//             sysop's Alt-H and the host's SIGTERM while it lasts, and what
//             the door kept and answered
//   instructions
//             the door's instructions per caller byte in a display, counted
//             by callgrind: a 1 MiB screen less a 64 KiB one, headless on a
//             socketpair (skipped without valgrind)
//   viewer    the display on a socketpair with the console on a socket and
//             one viewer attached that reads everything, and one that reads
//             nothing
//   stalled   the host's SIGTERM, or the caller's hang-up, in the middle of
//             the display while the sysop's terminal (a pty never read), or
//             a viewer, takes nothing, also in a storm of SIGWINCH: to the
//             door's exit
//   keys      a viewer's flood of key bytes at the sample door's name
//             prompt: the door's memory and CPU over it, and the caller's
//             echo meanwhile
//
// Usage: line_figures [--quick] [--flood-mb=N] [--flood-line=socketpair|telnet]
// [--only=FIGURE] [--socket-console] [--callgrind-dir=DIR] [PROGRAM]. --quick
// runs everything once and small (for CI, which never fails on a number; the
// flood is then 1 MB); --only runs one figure (display, viewer, stalled,
// instructions, keys, start, idle, scale, echo or flood). --callgrind-dir
// keeps the instructions figure's two profiles there, for callgrind_annotate.
// --socket-console gives every headless door its console on a socket of its
// own (--console=unix:PATH) with no viewer, in place of none. The exit code
// is non-zero only when a run goes wrong (a door that dies, bytes that do not
// arrive).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef PELMORAX_BINARY
#define PELMORAX_BINARY "pelmorax"
#endif
#ifndef SAMPLEDOOR_BINARY
#define SAMPLEDOOR_BINARY "sampledoor"
#endif
#ifndef EXAMPLES_DIR
#define EXAMPLES_DIR "examples"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string program = PELMORAX_BINARY;
std::string sample_door = SAMPLEDOOR_BINARY;
std::string work_dir;
bool quick = false;
size_t flood_mb = 100;
std::string flood_line;  // socketpair or telnet; empty: both
std::string only;  // empty: every figure

bool wanted(const char* figure) { return only.empty() || only == figure; }

// The peer kit's figures, measured once on the same kinds of line and
// printed as the references beside this door's (the peer is not run here).
constexpr double kPeerWakeUpsIn5s = 390;          // per door, 200 of them waiting for a key
constexpr double kPeerTypedCpu = 5.0;             // % of a core, a caller typing 11 KB/s (it keeps 35 characters)
constexpr double kPeerFloodCpu = 100;             // % of a core, a caller sending as fast as it can
constexpr double kPeerInstructionsPerByte = 140;  // display, by callgrind as below

// The goals the flood and the display are held to.
constexpr double kTypedCpuFloor = 3.0;     // % of a core: a caller typing costs at most this...
constexpr double kTypedCpuOverCat = 3.0;   // ...or this many times `cat` on the same flow, whichever is more
constexpr double kFloodCpuGoal = 5.0;      // % of a core, a caller sending as fast as it can
constexpr double kInstructionsGoal = 130;  // display, per caller byte

bool socket_console = false;

// The console socket of the door with process id `pid`.
std::string console_socket(pid_t pid) { return work_dir + "/console-" + std::to_string(pid) + ".sock"; }

void tear_down();

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "line_figures: %s\n", what.c_str());
    if (!work_dir.empty()) tear_down();
    std::exit(1);
}

// The end of every screen: the reader knows the whole screen has come.
const std::string kEndMark = "\x1b[0m-- end of screen --\r\n";

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    if (!f) fail("cannot write " + path);
}

// An ANSI screen of about `bytes` bytes: coloured words, 80-column lines.
std::string ansi_screen(size_t bytes) {
    std::string s;
    int n = 0;
    while (s.size() + kEndMark.size() < bytes) {
        for (int i = 0; i < 6; ++i) s += "\x1b[1;3" + std::to_string(1 + (n + i) % 7) + "mcoloured ";
        s += "\x1b[0m line " + std::to_string(n++) + "\r\n";
    }
    return s + kEndMark;
}

std::string remote_door_sys;

// The work directory: the bundled DOOR.SYS made a remote call on COM1.
void set_up(size_t screen_bytes) {
    char tmpl[] = "/tmp/line-figures-XXXXXX";
    if (!mkdtemp(tmpl)) fail("mkdtemp");
    work_dir = tmpl;
    std::ifstream in(EXAMPLES_DIR "/DOOR.SYS", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string door_sys = ss.str();
    const auto eol = door_sys.find("\r\n");
    if (eol == std::string::npos) fail("no DOOR.SYS in " EXAMPLES_DIR);
    remote_door_sys = "COM1:" + door_sys.substr(eol);
    write_file(work_dir + "/DOOR.SYS", remote_door_sys);
    write_file(work_dir + "/BIG.PEL", ansi_screen(screen_bytes));
    write_file(work_dir + "/SMALL.PEL", ansi_screen(2000));
    write_file(work_dir + "/SAMPLE.TXT", "A line of the sample file.\r\n");
}

// Everything in the work directory is this run's: its files, the screens
// and profiles of a figure cut short, the console sockets of doors that
// were killed.
void tear_down() {
    if (DIR* d = opendir(work_dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((work_dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(work_dir.c_str());
}

void use_screen(const char* name) {
    const std::string link = work_dir + "/BBSG.PEL";
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) fail("symlink");
}

// --- Lines ---------------------------------------------------------------

enum class Kind { socketpair, pipes, pty };
const char* kind_name(Kind k) { return k == Kind::socketpair ? "socketpair" : k == Kind::pipes ? "pipe pair" : "pty"; }

// The caller's end (read, write) and the program's (its standard input and output).
struct Line {
    int caller_in = -1, caller_out = -1;
    int prog_in = -1, prog_out = -1;
    void close_program_end() {
        if (prog_in >= 0) close(prog_in);
        if (prog_out >= 0 && prog_out != prog_in) close(prog_out);
        prog_in = prog_out = -1;
    }
    void close_all() {
        close_program_end();
        if (caller_in >= 0) close(caller_in);
        if (caller_out >= 0 && caller_out != caller_in) close(caller_out);
        caller_in = caller_out = -1;
    }
};

void raw_terminal(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

// A pty pair, the slave raw (so that `cat` passes bytes unchanged too).
void open_pty(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("posix_openpt");
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) fail("pty slave");
    raw_terminal(slave);
}

Line open_line(Kind k) {
    Line l;
    if (k == Kind::socketpair) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("socketpair");
        l.caller_in = l.caller_out = fds[0];
        l.prog_in = l.prog_out = fds[1];
    } else if (k == Kind::pipes) {
        int to_prog[2], from_prog[2];
        if (pipe2(to_prog, O_CLOEXEC) != 0 || pipe2(from_prog, O_CLOEXEC) != 0) fail("pipe");
        l.prog_in = to_prog[0];
        l.caller_out = to_prog[1];
        l.caller_in = from_prog[0];
        l.prog_out = from_prog[1];
    } else {
        open_pty(l.caller_in, l.prog_in);
        l.caller_out = l.caller_in;
        l.prog_out = l.prog_in;
    }
    return l;
}

// --- Programs --------------------------------------------------------------

struct Spawned {
    pid_t pid = -1;
    Clock::time_point started;
};

// The door (or `cat FILE` when `cat_file` is given) with the caller's line on
// its standard input and output. `console` is a terminal for the door's
// local console: the line then moves to descriptor 3. With `on_socket` (or
// --socket-console) a headless door serves its console at console_socket().
// `env` comes last, over the rest. `under` runs the door under another
// program (valgrind and its options), in front of the door's own path.
using Env = std::vector<std::pair<std::string, std::string>>;
Spawned spawn(const Line& l, const char* cat_file, int console = -1, const std::string* door = nullptr,
              const Env& env = {}, bool on_socket = false, const std::vector<std::string>& under = {}) {
    Spawned s;
    s.started = Clock::now();
    s.pid = fork();
    if (s.pid < 0) fail("fork");
    if (s.pid > 0) return s;
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    const int null_fd = open("/dev/null", O_RDWR);
    if (console >= 0) {
        dup2(l.prog_in, 3);
        dup2(console, 0);
        dup2(console, 1);
        setenv("DOORKIT_LINE", "fd:3", 1);
        setenv("DOORKIT_CONSOLE", "tty", 1);
        setenv("TERM", "xterm-256color", 1);
    } else {
        dup2(l.prog_in, 0);
        dup2(l.prog_out, 1);
        setenv("DOORKIT_LINE", "stdio", 1);
        const std::string socket = "unix:" + console_socket(getpid());
        setenv("DOORKIT_CONSOLE", on_socket || socket_console ? socket.c_str() : "none", 1);
    }
    dup2(null_fd, 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (!door) door = &program;
    if (cat_file) {
        // An empty name: cat echoes its standard input.
        if (*cat_file)
            execlp("cat", "cat", cat_file, static_cast<char*>(nullptr));
        else
            execlp("cat", "cat", static_cast<char*>(nullptr));
    } else {
        std::vector<std::string> args = under;
        args.push_back(*door);
        args.push_back("DOOR.SYS");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
    }
    _exit(127);
}

// The resident set of a running program, in KiB.
long rss_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (f >> key) {
        if (key == "VmRSS:" && f >> value) return value;
        f.ignore(1 << 10, '\n');
    }
    return 0;
}

// Ends a program and answers its peak RSS in KiB.
long reap(pid_t pid, bool kill_it) {
    if (kill_it) kill(pid, SIGKILL);
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) fail("wait4");
    if (!kill_it && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) fail("a program ended badly");
    return ru.ru_maxrss;
}

struct Received {
    double first_s = 0, last_s = 0;  // since the start, of the first byte and of the end mark
    size_t bytes = 0;
};

// Reads the caller's end until the end mark (or, with `first_only`, the first
// byte); `console` is drained alongside so that its terminal never blocks.
Received read_screen(const Line& l, const Spawned& s, bool first_only, int console = -1) {
    Received r;
    std::string tail;
    std::vector<char> buf(1 << 16);
    const double limit_s = 600;
    for (;;) {
        pollfd p[2] = {{l.caller_in, POLLIN, 0}, {console, POLLIN, 0}};
        const int n = poll(p, console >= 0 ? 2 : 1, 1000);
        if (seconds_since(s.started) > limit_s) fail("no end of screen in time");
        if (n <= 0) continue;
        if (console >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
            if (read(console, buf.data(), buf.size()) <= 0) fail("the console terminal closed");
        }
        if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t k = read(l.caller_in, buf.data(), buf.size());
        if (k <= 0) fail("the line closed before the end of the screen");
        if (r.bytes == 0) r.first_s = seconds_since(s.started);
        r.bytes += static_cast<size_t>(k);
        if (first_only) return r;
        tail.append(buf.data(), static_cast<size_t>(k));
        if (tail.size() > 4 * kEndMark.size()) tail.erase(0, tail.size() - 2 * kEndMark.size());
        if (tail.find(kEndMark) != std::string::npos) {
            r.last_s = seconds_since(s.started);
            return r;
        }
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void print_row(const std::string& figure, const std::string& door, const std::string& ref, const std::string& ratio,
               const std::string& goal) {
    std::printf("%-34s %14s %14s %10s   %s\n", figure.c_str(), door.c_str(), ref.c_str(), ratio.c_str(),
                goal.c_str());
    std::fflush(stdout);
}

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// --- Figures ---------------------------------------------------------------

struct Display {
    double mb_s = 0;
    long rss_kib = 0;
};

// One display of BIG.PEL: throughput from first byte to end mark.
Display display_once(Kind k, bool door, bool tty_console) {
    Line l = open_line(k);
    int master = -1, slave = -1;
    if (tty_console) open_pty(master, slave);
    const Spawned s = spawn(l, door ? nullptr : "BIG.PEL", slave);
    l.close_program_end();
    if (slave >= 0) close(slave);
    const Received r = read_screen(l, s, false, master);
    Display d;
    d.mb_s = static_cast<double>(r.bytes) / (r.last_s - r.first_s) / 1e6;
    d.rss_kib = reap(s.pid, door);
    l.close_all();
    if (master >= 0) close(master);
    return d;
}

long door_rss_kib = 0, cat_rss_kib = 0;

void figure_display(Kind k, bool tty_console, double goal_ratio) {
    const int runs = quick ? 1 : 5;
    std::vector<double> door, cat;
    for (int i = 0; i < runs; ++i) {
        const Display d = display_once(k, true, tty_console);
        door.push_back(d.mb_s);
        if (k == Kind::socketpair && !tty_console) door_rss_kib = std::max(door_rss_kib, d.rss_kib);
        const Display c = display_once(k, false, false);
        cat.push_back(c.mb_s);
        if (k == Kind::socketpair && !tty_console) cat_rss_kib = std::max(cat_rss_kib, c.rss_kib);
    }
    const double ratio = median(door) / median(cat);
    print_row(std::string("display, ") + kind_name(k) + (tty_console ? ", tty console" : ""),
              fmt("%.1f MB/s", median(door)), fmt("%.0f MB/s", median(cat)), fmt("1/%.0f", 1 / ratio),
              fmt("at least 1/%.0f", 1 / goal_ratio));
}

// A viewer of the door's console socket: attached (its first frame read)
// before the caller reads the first byte.
int attach_viewer(pid_t door) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    console_socket(door).copy(addr.sun_path, sizeof addr.sun_path - 1);
    const auto start = Clock::now();
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const char hello[] = "DOORKIT-CONSOLE/1 ATTACH 25 80 xterm\n";
            char buf[4096];
            if (write(fd, hello, sizeof hello - 1) != sizeof hello - 1 || read(fd, buf, sizeof buf) <= 0)
                fail("the console sent no screen");
            return fd;
        }
        close(fd);
        if (seconds_since(start) > 10) fail("no console socket");
        usleep(1000);
    }
}

void figure_viewer(bool reading) {
    const int runs = quick ? 1 : 5;
    std::vector<double> door, cat;
    for (int i = 0; i < runs; ++i) {
        Line l = open_line(Kind::socketpair);
        const Spawned s = spawn(l, nullptr, -1, nullptr, {}, true);
        l.close_program_end();
        const int viewer = attach_viewer(s.pid);
        const Received r = read_screen(l, s, false, reading ? viewer : -1);
        door.push_back(static_cast<double>(r.bytes) / (r.last_s - r.first_s) / 1e6);
        reap(s.pid, true);
        l.close_all();
        close(viewer);
        cat.push_back(display_once(Kind::socketpair, false, false).mb_s);
    }
    const double ratio = median(door) / median(cat);
    print_row(reading ? "display, one viewer" : "display, one viewer not reading",
              fmt("%.1f MB/s", median(door)), fmt("%.0f MB/s", median(cat)), fmt("1/%.0f", 1 / ratio),
              "at least 1/20");
}

// The door in the middle of BIG.PEL, which the caller reads as fast as it
// comes, while the sysop's terminal (or a viewer) takes nothing at all: the
// host's SIGTERM, or the caller hanging up, at the first megabyte, and how
// long the door then takes to end. With `storm`, the door gets SIGWINCH as
// fast as it can be sent meanwhile, a terminal being resized all along.
double stalled_end_ms(bool viewer, bool hang_up, bool storm) {
    Line l = open_line(Kind::socketpair);
    int master = -1, slave = -1;
    if (!viewer) {
        open_pty(master, slave);
        // Full before the door starts: not a byte more goes in.
        const int flags = fcntl(slave, F_GETFL);
        fcntl(slave, F_SETFL, flags | O_NONBLOCK);
        const std::string junk(4096, ' ');
        while (write(slave, junk.data(), junk.size()) > 0) {
        }
        while (write(slave, " ", 1) > 0) {
        }
        fcntl(slave, F_SETFL, flags);
    }
    const Spawned s = spawn(l, nullptr, slave, nullptr, {}, viewer);
    l.close_program_end();
    if (slave >= 0) close(slave);
    const int stalled_viewer = viewer ? attach_viewer(s.pid) : -1;
    std::atomic<bool> storming{storm};
    std::thread winch([&] {
        while (storming) kill(s.pid, SIGWINCH);
    });
    std::vector<char> buf(1 << 16);
    size_t got = 0;
    while (got < (1u << 20)) {
        pollfd p{l.caller_in, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) fail("the display stopped while the console took nothing");
        const ssize_t k = read(l.caller_in, buf.data(), buf.size());
        if (k <= 0) fail("the line closed during the display");
        got += static_cast<size_t>(k);
    }
    const auto at = Clock::now();
    if (hang_up)
        l.close_all();
    else
        kill(s.pid, SIGTERM);
    int status = 0;
    while (waitpid(s.pid, &status, WNOHANG) == 0) {
        if (seconds_since(at) > 60) fail("the door did not end");
        if (!hang_up) {
            pollfd p{l.caller_in, POLLIN, 0};
            if (poll(&p, 1, 1) > 0) (void)!read(l.caller_in, buf.data(), buf.size());
        } else {
            poll(nullptr, 0, 1);
        }
    }
    const double ms = seconds_since(at) * 1000;
    storming = false;
    winch.join();
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) fail("the door did not end normally");
    l.close_all();
    if (master >= 0) close(master);
    if (stalled_viewer >= 0) close(stalled_viewer);
    return ms;
}

void figure_stalled() {
    const int runs = quick ? 1 : 5;
    struct Case {
        const char* name;
        bool viewer, hang_up, storm;
    };
    const Case cases[] = {
        {"SIGTERM, terminal taking nothing", false, false, false},
        {"hang-up, terminal taking nothing", false, true, false},
        {"SIGTERM, terminal, SIGWINCH storm", false, false, true},
        {"SIGTERM, viewer taking nothing", true, false, false},
        {"hang-up, viewer taking nothing", true, true, false},
    };
    for (const Case& c : cases) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) ms.push_back(stalled_end_ms(c.viewer, c.hang_up, c.storm));
        print_row(std::string(c.name) + ", to exit", fmt("%.0f ms", *std::max_element(ms.begin(), ms.end())), "-",
                  "", "at most 1 s");
    }
}

void figure_start() {
    const int runs = quick ? 3 : 31;
    std::vector<double> door, cat;
    for (int i = 0; i < runs; ++i) {
        for (bool is_door : {true, false}) {
            Line l = open_line(Kind::socketpair);
            const Spawned s = spawn(l, is_door ? nullptr : "SMALL.PEL");
            l.close_program_end();
            const Received r = read_screen(l, s, true);
            (is_door ? door : cat).push_back(r.first_s * 1000);
            reap(s.pid, is_door);
            l.close_all();
        }
    }
    print_row("exec to first caller byte", fmt("%.2f ms", median(door)), fmt("%.2f ms", median(cat)),
              fmt("%.2fx", median(door) / median(cat)), "at most 1.3x");
    print_row("peak RSS over the display", fmt("%.1f MB", static_cast<double>(door_rss_kib) / 1024),
              fmt("%.1f MB", static_cast<double>(cat_rss_kib) / 1024), "", "at most 3 MB");
}

// A program of that name on the PATH, or nothing.
std::string on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

// The instructions a callgrind profile counted in all: its summary line.
uint64_t callgrind_total(const std::string& path) {
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);)
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            return std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    fail("no instruction count in " + path);
}

// Where --callgrind-dir keeps the profiles of the instructions figure; empty:
// the work directory, and they go with it.
std::string callgrind_dir;

struct Counted {
    uint64_t instructions = 0;
    size_t bytes = 0;  // what the caller got, start to end mark
};

// The door shows `screen` (an ANSI screen of that size) headless on a
// socketpair under callgrind, the caller reading as fast as it comes; the
// host's SIGTERM ends it in the pause after it, so that callgrind writes its
// profile.
Counted counted_display(const std::string& valgrind, size_t screen) {
    const std::string name = "COUNT" + std::to_string(screen >> 10) + ".PEL";
    write_file(work_dir + "/" + name, ansi_screen(screen));
    use_screen(name.c_str());
    const std::string profile = (callgrind_dir.empty() ? work_dir : callgrind_dir) + "/callgrind.display-" +
                                std::to_string(screen >> 10) + "k";
    Line l = open_line(Kind::socketpair);
    const Spawned s = spawn(l, nullptr, -1, nullptr, {}, false,
                            {valgrind, "--tool=callgrind", "--callgrind-out-file=" + profile});
    l.close_program_end();
    const Received r = read_screen(l, s, false);
    kill(s.pid, SIGTERM);
    reap(s.pid, false);
    l.close_all();
    unlink((work_dir + "/" + name).c_str());
    Counted c;
    c.instructions = callgrind_total(profile);
    c.bytes = r.bytes;
    if (callgrind_dir.empty()) unlink(profile.c_str());
    return c;
}

// Display instructions per caller byte: a 1 MiB screen less a 64 KiB one,
// over the caller bytes between them, so that the start and the end of the
// call, the same in both, cancel out. callgrind counts the same on every
// run and machine, where a hardware counter (perf stat) is not there on
// many virtual ones.
void figure_instructions() {
    const std::string valgrind = on_path("valgrind");
    if (valgrind.empty()) {
        print_row("display, instructions per byte", "-", "-", "",
                  "not measured: no valgrind (tools/install-deps --dev)");
        return;
    }
    const Counted big = counted_display(valgrind, 1u << 20), small = counted_display(valgrind, 64u << 10);
    if (big.bytes <= small.bytes || big.instructions <= small.instructions) fail("the counted displays make no sense");
    const double per_byte = static_cast<double>(big.instructions - small.instructions) /
                            static_cast<double>(big.bytes - small.bytes);
    print_row("display, instructions per byte", fmt("%.0f", per_byte), fmt("%.0f (peer)", kPeerInstructionsPerByte),
              fmt("%.2fx", per_byte / kPeerInstructionsPerByte), fmt("at most %.0f (callgrind)", kInstructionsGoal));
    use_screen("BIG.PEL");
}

struct SchedStat {
    double run_ns = 0, slices = 0;
};

// Scheduler time and timeslices of `pid` (the door has one thread).
SchedStat sched_stat(pid_t pid) {
    SchedStat st;
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    double run = 0, wait = 0, slices = 0;
    if (f >> run >> wait >> slices) {
        st.run_ns = run;
        st.slices = slices;
    }
    return st;
}

// Doors in their pause: each has shown SMALL.PEL and waits twelve seconds.
struct Idle {
    std::vector<Spawned> doors;
    std::vector<Line> lines;
};

Idle start_idle_doors(int n) {
    Idle idle;
    use_screen("SMALL.PEL");
    for (int i = 0; i < n; ++i) {
        Line l = open_line(Kind::socketpair);
        idle.doors.push_back(spawn(l, nullptr));
        l.close_program_end();
        idle.lines.push_back(l);
    }
    for (int i = 0; i < n; ++i) read_screen(idle.lines[static_cast<size_t>(i)], idle.doors[static_cast<size_t>(i)], false);
    return idle;
}

void end_idle_doors(Idle& idle) {
    for (auto& d : idle.doors) reap(d.pid, true);
    for (auto& l : idle.lines) l.close_all();
}

// Sum of scheduler time and timeslices over `window_s` of waiting.
SchedStat measure_idle(const Idle& idle, double window_s) {
    // Let the doors settle into their pause first.
    usleep(300000);
    std::vector<SchedStat> before;
    for (const auto& d : idle.doors) before.push_back(sched_stat(d.pid));
    usleep(static_cast<useconds_t>(window_s * 1e6));
    SchedStat sum;
    for (size_t i = 0; i < idle.doors.size(); ++i) {
        const SchedStat after = sched_stat(idle.doors[i].pid);
        sum.run_ns += after.run_ns - before[i].run_ns;
        sum.slices += after.slices - before[i].slices;
    }
    return sum;
}

void figure_idle() {
    const double window_s = quick ? 1 : 5;
    Idle idle = start_idle_doors(1);
    const SchedStat st = measure_idle(idle, window_s);
    end_idle_doors(idle);
    print_row("wake-ups/s of a door in its pause", fmt("%.1f", st.slices / window_s), "-", "",
              "at most 1 while nothing is due");
    print_row("CPU of a door in its pause", fmt("%.4f%%", st.run_ns / window_s / 1e7), "-", "", "");
}

void figure_scale() {
    const int n = quick ? 20 : 200;
    const double window_s = quick ? 1 : 5;
    Idle idle = start_idle_doors(n);
    const SchedStat st = measure_idle(idle, window_s);
    end_idle_doors(idle);
    print_row(std::to_string(n) + " doors in their pause, CPU", fmt("%.2f%% core", st.run_ns / window_s / 1e7), "-",
              "", n == 200 ? "at most 1% of one core" : "(200 doors: at most 1%)");
}

// Reads from `fd` until `text` has come (or fails after a few seconds).
void expect_text(int fd, const std::string& text) {
    std::string got;
    const auto start = Clock::now();
    char buf[4096];
    while (got.find(text) == std::string::npos) {
        if (seconds_since(start) > 10) fail("no \"" + text + "\" from the door");
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t k = read(fd, buf, sizeof buf);
        if (k <= 0) fail("the line closed while waiting for \"" + text + "\"");
        got.append(buf, static_cast<size_t>(k));
    }
}

// Round trips in microseconds: a key written, its whole echo read back. The
// keys alternate between a letter and a backspace, which `input` echoes as
// "\b \b" (`cat` as itself), so the line being typed never fills up.
std::vector<double> echo_round_trips(const Line& l, int keys, bool door) {
    std::vector<double> us;
    for (int i = 0; i < keys; ++i) {
        const bool letter = i % 2 == 0;
        const char key = letter ? 'a' : '\b';
        const size_t echo = letter || !door ? 1 : 3;
        const auto start = Clock::now();
        if (write(l.caller_out, &key, 1) != 1) fail("write to the line");
        size_t got = 0;
        char buf[16];
        while (got < echo) {
            pollfd p{l.caller_in, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) fail("no echo");
            const ssize_t k = read(l.caller_in, buf, sizeof buf);
            if (k <= 0) fail("the line closed during the echo");
            got += static_cast<size_t>(k);
        }
        us.push_back(seconds_since(start) * 1e6);
    }
    return us;
}

// The sample door on `l`, waiting in `input` at its name prompt.
Spawned start_sample_door(Line& l) {
    const Spawned door = spawn(l, nullptr, -1, &sample_door);
    l.close_program_end();
    expect_text(l.caller_in, "Your name? ");
    // Keys typed before the door reads its line would be purged with the
    // prompt: let it get there first.
    usleep(200000);
    char stale[256];
    while (recv(l.caller_in, stale, sizeof stale, MSG_DONTWAIT) > 0) {
    }
    return door;
}

bool have_sample_door(const char* figure) {
    if (access(sample_door.c_str(), X_OK) == 0) return true;
    print_row(figure, "-", "-", "", "not measured: no sample door at " + sample_door);
    return false;
}

void figure_input_idle() {
    if (!have_sample_door("wake-ups/s of a door in input")) return;
    const double window_s = quick ? 1 : 5;
    Idle idle;
    idle.lines.push_back(open_line(Kind::socketpair));
    idle.doors.push_back(start_sample_door(idle.lines.back()));
    const SchedStat st = measure_idle(idle, window_s);
    end_idle_doors(idle);
    print_row("wake-ups/s of a door in input", fmt("%.1f", st.slices / window_s), "-", "",
              "at most 1 while nothing is due");
    print_row("CPU of a door in input", fmt("%.4f%%", st.run_ns / window_s / 1e7), "-", "", "");
}

// Many sample doors at their name prompt at once, headless, with callers
// who type nothing: what a board with that many idle nodes pays. A waiting
// door has nothing to show before its next minute mark, so each should wake
// a few times a minute at most. The reference is the peer's as measured, 200
// of its doors waiting for a key: 390 wake-ups per door in 5 s.
void figure_input_scale() {
    if (!have_sample_door("sample doors in input, CPU")) return;
    const int n = quick ? 20 : 1000;
    const double window_s = quick ? 2 : 60;
    Idle idle;
    for (int i = 0; i < n; ++i) {
        idle.lines.push_back(open_line(Kind::socketpair));
        idle.doors.push_back(spawn(idle.lines.back(), nullptr, -1, &sample_door));
        idle.lines.back().close_program_end();
    }
    for (const Line& l : idle.lines) expect_text(l.caller_in, "Your name? ");
    const SchedStat st = measure_idle(idle, window_s);
    end_idle_doors(idle);
    print_row(std::to_string(n) + " sample doors in input, CPU", fmt("%.2f%% core", st.run_ns / window_s / 1e7),
              "-", "", n == 1000 ? "at most 1% of one core" : "(1000 doors: at most 1%)");
    print_row("wake-ups per door in 5 s, in input", fmt("%.2f", st.slices / n / window_s * 5),
              fmt("%.0f (peer)", kPeerWakeUpsIn5s), "",
              "at most 1");
}

void figure_echo() {
    if (!have_sample_door("key echo in input")) return;
    const int keys = quick ? 50 : 1000;
    Line l = open_line(Kind::socketpair);
    const Spawned door = start_sample_door(l);
    const std::vector<double> door_us = echo_round_trips(l, keys, true);
    reap(door.pid, true);
    l.close_all();

    Line c = open_line(Kind::socketpair);
    const Spawned cat = spawn(c, "");
    c.close_program_end();
    const std::vector<double> cat_us = echo_round_trips(c, keys, false);
    reap(cat.pid, true);
    c.close_all();

    print_row("key echo in input, median", fmt("%.0f us", median(door_us)), fmt("%.0f us", median(cat_us)),
              fmt("%.2fx", median(door_us) / median(cat_us)), "at most 1.5x");
    print_row("key echo in input, p99", fmt("%.0f us", percentile(door_us, 0.99)),
              fmt("%.0f us", percentile(cat_us, 0.99)), "", "at most 250 us");
}

// CPU seconds a program has used so far.
double cpu_seconds(pid_t pid);

// A viewer attached to the sample door at its name prompt sends `total`
// bytes of Ctrl-A (a key the line editor takes for nothing) as fast as the
// door's socket takes them; meanwhile the caller types and is echoed, the
// door's memory is read at every tenth and its CPU over the whole.
void figure_keys() {
    if (!have_sample_door("a viewer's key flood")) return;
    const size_t total = (quick ? 1u : 16u) << 20;
    Line l = open_line(Kind::socketpair);
    const Spawned door = spawn(l, nullptr, -1, &sample_door, {}, true);
    l.close_program_end();
    expect_text(l.caller_in, "Your name? ");
    const int viewer = attach_viewer(door.pid);
    std::atomic<size_t> sent{0};
    const std::string chunk(1 << 16, '\x01');
    const double cpu_before = cpu_seconds(door.pid);
    const auto start = Clock::now();
    std::thread flood([&] {
        while (sent < total) {
            const ssize_t k = send(viewer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (k <= 0) return;
            sent += static_cast<size_t>(k);
        }
    });
    std::vector<long> rss;
    std::vector<double> echo_us;
    size_t next_sample = 0;
    while (sent < total) {
        // A typist's pace, so that the door's CPU is the flood's.
        poll(nullptr, 0, 10);
        const std::vector<double> trip = echo_round_trips(l, 2, true);
        echo_us.insert(echo_us.end(), trip.begin(), trip.end());
        if (sent >= next_sample) {
            rss.push_back(rss_kib(door.pid));
            next_sample += total / 10;
        }
    }
    flood.join();
    const double elapsed = seconds_since(start);
    const double cpu = cpu_seconds(door.pid) - cpu_before;
    rss.push_back(rss_kib(door.pid));
    reap(door.pid, true);
    l.close_all();
    close(viewer);
    const long low = *std::min_element(rss.begin(), rss.end()), high = *std::max_element(rss.begin(), rss.end());
    print_row(fmt("viewer's key flood of %.0f MB", static_cast<double>(total >> 20)),
              fmt("%.1f MB/s", static_cast<double>(total) / elapsed / 1e6), "-", "", "(what the door takes)");
    print_row("door RSS over the key flood",
              fmt("%.1f", static_cast<double>(low) / 1024) + fmt("-%.1f MB", static_cast<double>(high) / 1024), "-",
              (rss.back() - rss.front() >= 0 ? "+" : "") + std::to_string(rss.back() - rss.front()) + " KiB",
              "flat");
    print_row("door CPU in the key flood", fmt("%.1f%% core", cpu / elapsed * 100), "-", "", "at most 5% of one core");
    print_row("caller's echo in the key flood, median", fmt("%.0f us", median(echo_us)), "-", "", "");
    print_row("caller's echo in the key flood, p99", fmt("%.0f us", percentile(echo_us, 0.99)), "-", "",
              "at most 1 ms");
}

// The flood: the caller sends `total` bytes of one letter without a line end
// while the door sits at its name prompt; the line keeps the first 127 and
// rings the bell for each one after. Meanwhile the sysop presses Alt-H at
// every fifth of the flood (its status line shows the next page), the
// door's memory is read at every tenth, and at the end the host sends
// SIGTERM, on which the door ends the call normally.
struct Flood {
    double mb_s = 0;
    long rss_min_kib = 0, rss_max_kib = 0, rss_growth_kib = 0;  // growth: from the first tenth to the end
    double key_max_ms = 0, term_ms = 0;
    size_t echoed = 0, bells = 0, sent = 0;
    size_t holds = 0, releases = 0;  // XOFF and XON from the door: its receive queue full, and taking again
    size_t early_bells = 0;           // rung before the flood's first letter came back
};

Flood flood_once(bool telnet, size_t total) {
    Line l = open_line(Kind::socketpair);
    int master = -1, slave = -1;
    open_pty(master, slave);
    const Spawned door = spawn(l, nullptr, slave, &sample_door,
                               {{"DOORKIT_CLOCK", "sim"}, {"DOORKIT_LINE", telnet ? "telnet:fd:3" : "fd:3"}});
    l.close_program_end();
    close(slave);
    for (int fd : {l.caller_in, master}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    // The sysop's terminal, to read the status line off.
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const auto status_rows = [screen] {
        std::string text;
        for (int row = 23; row < 25; ++row) {
            for (int col = 0; col < 80; ++col) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
                text += cell.chars[0] > 0 && cell.chars[0] < 0x80 ? static_cast<char>(cell.chars[0]) : ' ';
            }
        }
        return text;
    };

    Flood f;
    std::string caller;
    const char letter = 'x';
    const std::string chunk(1 << 16, letter);
    // Each Alt-H shows the next status page; the text each page brings.
    const char* const pages[] = {"N=Next X=DOS H=Com port status", "Uart   :", "ALT-H=Help", "N=Next X=DOS H=Com port status"};
    size_t page = 0;
    bool prompted = false, key_waiting = false;
    Clock::time_point key_at{};
    size_t next_sample = total / 10, next_key = total / 5;
    std::vector<long> rss;
    const auto started = Clock::now();
    Clock::time_point flood_start{};
    std::vector<char> buf(1 << 16);
    // The caller's last key is a Backspace, sent once the flood is out and
    // followed by more letters, as a caller who goes on typing. Its echo
    // ("\b \b") comes once the door has taken every byte before it, which
    // the line and the door still held when the last was written (on a
    // socketpair some 100 KiB): what came back before the echo is the
    // door's whole answer to the flood. The letters after it keep the door
    // busy to the host's SIGTERM; on the simulated clock a door left waiting
    // would go through minutes of its inactivity limit at once, its warning
    // bells and its hang-up among them.
    bool counting = true, last_key_sent = false;
    Clock::time_point flood_end{};
    // What the caller has got back, counted up to the Backspace's echo.
    const auto take_answers = [&] {
        for (;;) {
            const ssize_t k = read(l.caller_in, buf.data(), buf.size());
            if (k == 0) fail("the door ended the call during the flood");
            if (k < 0) return;  // all there is, for now
            for (ssize_t i = 0; i < k && counting; ++i) {
                switch (buf[static_cast<size_t>(i)]) {
                    case letter: ++f.echoed; break;
                    // Before the first letter's echo a bell is the
                    // inactivity limit's warning, the door having waited at
                    // its prompt: on the simulated clock its minutes pass
                    // as soon as the caller is a moment late.
                    case '\a': ++(f.echoed ? f.bells : f.early_bells); break;
                    case '\b': counting = !prompted; break;
                    case '\x13': ++f.holds; break;
                    case '\x11': ++f.releases; break;
                    default: break;
                }
            }
            if (!prompted) {
                caller.append(buf.data(), static_cast<size_t>(k));
                prompted = caller.find("Your name? ") != std::string::npos;
                flood_start = Clock::now();
            }
        }
    };
    // Letters as fast as the line takes them, the flood's own counted.
    const auto send_letters = [&](size_t most) {
        const ssize_t k = send(l.caller_out, chunk.data(), std::min(chunk.size(), most), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k < 0 && errno != EAGAIN) fail("the door's line closed during the flood");
        return k > 0 ? static_cast<size_t>(k) : 0;
    };
    while (counting || key_waiting) {
        if (seconds_since(started) > 24 * 3600) fail("the flood did not end");
        pollfd p[3] = {{l.caller_in, POLLIN, 0}, {master, POLLIN, 0}, {l.caller_out, POLLOUT, 0}};
        if (poll(p, prompted ? 3 : 2, 1000) < 0) fail("poll");
        take_answers();
        for (ssize_t k; (k = read(master, buf.data(), buf.size())) > 0;)
            vterm_input_write(vt, buf.data(), static_cast<size_t>(k));
        if (key_waiting && status_rows().find(pages[page]) != std::string::npos) {
            f.key_max_ms = std::max(f.key_max_ms, seconds_since(key_at) * 1000);
            key_waiting = false;
            page = (page + 1) % std::size(pages);
        }
        if (!prompted || !(p[2].revents & POLLOUT)) continue;
        if (f.sent < total) {
            f.sent += send_letters(total - f.sent);
            if (f.sent == total) flood_end = Clock::now();
        } else if (!last_key_sent) {
            last_key_sent = send(l.caller_out, "\b", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
        } else {
            send_letters(chunk.size());
        }
        if (f.sent >= next_sample && next_sample <= total) {
            rss.push_back(rss_kib(door.pid));
            next_sample += total / 10;
        }
        if (!key_waiting && f.sent >= next_key && next_key < total) {
            next_key += total / 5;
            key_at = Clock::now();
            key_waiting = true;
            if (write(master, "\x1bh", 2) != 2) fail("write to the console");
        }
    }
    f.mb_s = static_cast<double>(f.sent) / std::chrono::duration<double>(flood_end - flood_start).count() / 1e6;
    rss.push_back(rss_kib(door.pid));
    f.rss_min_kib = *std::min_element(rss.begin(), rss.end());
    f.rss_max_kib = *std::max_element(rss.begin(), rss.end());
    f.rss_growth_kib = rss.back() - rss.front();

    const auto term_at = Clock::now();
    kill(door.pid, SIGTERM);
    int status = 0;
    while (waitpid(door.pid, &status, WNOHANG) == 0) {
        if (seconds_since(term_at) > 60) fail("the door did not end on SIGTERM");
        pollfd p[3] = {{l.caller_in, POLLIN, 0}, {master, POLLIN, 0}, {l.caller_out, POLLOUT, 0}};
        poll(p, 3, 10);
        // The caller goes on to the end.
        if (p[2].revents & POLLOUT) (void)!send(l.caller_out, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        while (read(l.caller_in, buf.data(), buf.size()) > 0) {
        }
        while (read(master, buf.data(), buf.size()) > 0) {
        }
    }
    f.term_ms = seconds_since(term_at) * 1000;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) fail("the door did not end normally on SIGTERM");
    l.close_all();
    close(master);
    vterm_free(vt);
    return f;
}

// CPU seconds a program has used so far.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The caller's end of a line to a program on it, fed at `rate` bytes a
// second (0: as fast as the line takes them) for `window_s` while all that
// comes back is read: the bytes back a second and the program's CPU, % of a
// core (its scheduler time, to the nanosecond). At a pace a write goes each
// millisecond with what fell due in it (11 bytes at 11 KB/s), as a terminal
// program passes typed or pasted text on (`cat` fed a byte or two a write
// costs about six times as much).
struct Fed {
    double back_per_s = 0, cpu_percent = 0;
};

Fed feed(const Line& l, pid_t pid, double rate, double window_s) {
    fcntl(l.caller_in, F_SETFL, fcntl(l.caller_in, F_GETFL) | O_NONBLOCK);
    const std::string chunk(1 << 16, 'x');
    std::vector<char> buf(1 << 16);
    size_t back = 0, sent = 0;
    const SchedStat before = sched_stat(pid);
    const auto start = Clock::now();
    for (double elapsed = 0; elapsed < window_s; elapsed = seconds_since(start)) {
        size_t due = chunk.size();
        if (rate > 0) {
            const auto fallen_due = static_cast<size_t>(std::floor(elapsed * 1e3) * rate / 1e3);
            due = fallen_due > sent ? std::min(due, fallen_due - sent) : 0;
            if (due == 0) {
                // The next write's moment, or sooner for what comes back.
                pollfd p{l.caller_in, POLLIN, 0};
                const timespec next{0, 1000000 - static_cast<long>(std::fmod(elapsed, 1e-3) * 1e9)};
                ppoll(&p, 1, &next, nullptr);
            }
        } else {
            pollfd p[2] = {{l.caller_in, POLLIN, 0}, {l.caller_out, POLLOUT, 0}};
            if (poll(p, 2, 100) < 0) fail("poll");
            if (!(p[1].revents & POLLOUT)) due = 0;
        }
        for (ssize_t k; (k = read(l.caller_in, buf.data(), buf.size())) > 0;) back += static_cast<size_t>(k);
        if (due == 0) continue;
        const ssize_t k = send(l.caller_out, chunk.data(), due, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k < 0 && errno != EAGAIN) fail("the line closed while it was fed");
        if (k > 0) sent += static_cast<size_t>(k);
    }
    const double elapsed = seconds_since(start);
    Fed f;
    f.back_per_s = static_cast<double>(back) / elapsed;
    f.cpu_percent = (sched_stat(pid).run_ns - before.run_ns) / elapsed / 1e7;
    return f;
}

// A caller typing 11 KB/s at the sample door's name prompt, beside `cat`
// echoing the same flow on the same kind of line; then the same caller
// sending as fast as the line takes it. The door keeps 127 characters and
// rings a bell for each byte after, one byte back for each byte in.
void flood_real_clock(double window_s) {
    constexpr double kTypedRate = 11000;
    Line l = open_line(Kind::socketpair);
    const Spawned door = start_sample_door(l);
    const Fed typed = feed(l, door.pid, kTypedRate, window_s);
    reap(door.pid, true);
    l.close_all();

    Line c = open_line(Kind::socketpair);
    const Spawned cat = spawn(c, "");
    c.close_program_end();
    const Fed cat_typed = feed(c, cat.pid, kTypedRate, window_s);
    reap(cat.pid, true);
    c.close_all();

    Line f = open_line(Kind::socketpair);
    const Spawned flooded = start_sample_door(f);
    const Fed fast = feed(f, flooded.pid, 0, window_s);
    reap(flooded.pid, true);
    f.close_all();

    const double typed_goal = std::max(kTypedCpuFloor, kTypedCpuOverCat * cat_typed.cpu_percent);
    print_row("caller typing 11 KB/s, bytes back", fmt("%.0f/s", typed.back_per_s), fmt("%.0f/s", cat_typed.back_per_s),
              "", "(as many as typed)");
    print_row("caller typing 11 KB/s, CPU", fmt("%.1f%% core", typed.cpu_percent),
              fmt("%.2f%% core", cat_typed.cpu_percent), fmt("%.1fx", typed.cpu_percent / cat_typed.cpu_percent),
              fmt("at most %.1f%% (3x cat, 3%% at least); peer ", typed_goal) + fmt("%.1f%%", kPeerTypedCpu));
    print_row("flood on the real clock, socketpair", fmt("%.0f bytes/s", fast.back_per_s), "-", "",
              "(the line's rate)");
    print_row("door CPU in that flood", fmt("%.1f%% core", fast.cpu_percent), fmt("%.0f%% (peer)", kPeerFloodCpu),
              "", fmt("at most %.0f%% of a core", kFloodCpuGoal));
}

// The bundled call with `minutes` left (lines 18 and 19: seconds and
// minutes), so that a long flood is not ended by the caller's time.
std::string door_sys_with_time(int minutes) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < remote_door_sys.size();) {
        const size_t end = remote_door_sys.find("\r\n", at);
        lines.push_back(remote_door_sys.substr(at, end - at));
        at = end == std::string::npos ? remote_door_sys.size() : end + 2;
    }
    if (lines.size() < 19) fail("the bundled DOOR.SYS is too short");
    lines[17] = std::to_string(minutes * 60);
    lines[18] = std::to_string(minutes);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void figure_flood() {
    if (!have_sample_door("flood at the name prompt")) return;
    flood_real_clock(quick ? 2 : 10);
    const size_t total = (quick ? 1 : flood_mb) << 20;
    // At the line's rate, 100 MB take the caller two and a half hours.
    write_file(work_dir + "/DOOR.SYS", door_sys_with_time(999));
    for (bool telnet : {false, true}) {
        if (!flood_line.empty() && flood_line != (telnet ? "telnet" : "socketpair")) continue;
        const Flood f = flood_once(telnet, total);
        const std::string on = telnet ? ", telnet" : ", socketpair";
        print_row(fmt("flood of %.0f MB", static_cast<double>(total >> 20)) + on, fmt("%.2f MB/s", f.mb_s), "-", "",
                  "(simulated clock)");
        print_row("door RSS over the flood" + on,
                  fmt("%.1f", static_cast<double>(f.rss_min_kib) / 1024) +
                      fmt("-%.1f MB", static_cast<double>(f.rss_max_kib) / 1024),
                  "-", (f.rss_growth_kib >= 0 ? "+" : "") + std::to_string(f.rss_growth_kib) + " KiB",
                  "at most 3 MB, flat");
        print_row("sysop's Alt-H in the flood, max" + on, fmt("%.0f ms", f.key_max_ms), "-", "", "at most 100 ms");
        print_row("SIGTERM at its end to exit 0" + on, fmt("%.0f ms", f.term_ms), "-", "", "at most 1 s");
        // A bell for each byte after the 127 that the door took. The driver
        // holds the caller off (XOFF) when 48 bytes wait in its receive
        // queue and takes nothing until they are down to 32 (XON): a caller
        // who sends on through the hold loses those bytes, as on a modem.
        // The figure's caller does not stop for XOFF, so without holds every
        // byte but the 127 rings, and with them the bytes they lost show.
        const size_t after = f.sent - std::min<size_t>(f.sent, 127);
        print_row("kept: echoed" + on, std::to_string(f.echoed), "127", "", "127 kept");
        print_row("bells rung" + on, std::to_string(f.bells), std::to_string(after),
                  f.bells == after ? "exact" : fmt("%+.0f", static_cast<double>(f.bells) - static_cast<double>(after)),
                  "a bell for each byte after the 127");
        if (f.early_bells)
            print_row("bells before the flood" + on, std::to_string(f.early_bells), "-", "",
                      "the inactivity warning: the door waited at its prompt");
        print_row("receive holds (XOFF, XON)" + on, std::to_string(f.holds) + ", " + std::to_string(f.releases), "-",
                  "", "bytes sent in a hold are lost");
    }
    write_file(work_dir + "/DOOR.SYS", remote_door_sys);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strncmp(argv[i], "--flood-mb=", 11) == 0)
            flood_mb = std::strtoul(argv[i] + 11, nullptr, 10);
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--flood-line=", 13) == 0)
            flood_line = argv[i] + 13;
        else if (std::strcmp(argv[i], "--socket-console") == 0)
            socket_console = true;
        else if (std::strncmp(argv[i], "--callgrind-dir=", 16) == 0)
            callgrind_dir = argv[i] + 16;
        else
            program = argv[i];
    }
    // A flood of nothing: the caller would say nothing, and on the simulated
    // clock the door's inactivity limit would end the call at once.
    if (flood_mb == 0) fail("--flood-mb is 1 or more");
    if (access(program.c_str(), X_OK) != 0) fail("no program at " + program);
    // Each program runs in the work directory: a path given relative to
    // here would name nothing there.
    if (!callgrind_dir.empty() && callgrind_dir[0] != '/') {
        char here[4096];
        if (!getcwd(here, sizeof here)) fail("getcwd");
        callgrind_dir = std::string(here) + "/" + callgrind_dir;
    }
    for (std::string* path : {&program, &sample_door}) {
        if (char* absolute = realpath(path->c_str(), nullptr)) {
            *path = absolute;
            std::free(absolute);
        }
    }
    signal(SIGPIPE, SIG_IGN);
    set_up(quick ? (1u << 20) : (4u << 20));
    print_row("figure", "door", "cat / ideal", "ratio", "goal");
    use_screen("BIG.PEL");
    if (wanted("display") || wanted("start")) {
        figure_display(Kind::socketpair, false, 1.0 / 20);
        figure_display(Kind::pipes, false, 1.0 / 20);
        figure_display(Kind::pty, false, 1.0 / 2);
        figure_display(Kind::socketpair, true, 1.0 / 20);
    }
    if (wanted("viewer")) {
        figure_viewer(true);
        figure_viewer(false);
    }
    if (wanted("stalled")) figure_stalled();
    if (wanted("instructions")) figure_instructions();
    use_screen("SMALL.PEL");
    if (wanted("start")) figure_start();
    if (wanted("idle")) {
        figure_idle();
        figure_input_idle();
    }
    if (wanted("scale")) {
        figure_scale();
        figure_input_scale();
    }
    if (wanted("echo")) figure_echo();
    if (wanted("keys")) figure_keys();
    if (wanted("flood")) figure_flood();
    tear_down();
    return 0;
}
