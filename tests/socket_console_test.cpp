// The sysop's console on a Unix socket, with the real programs: the sample
// door and PELMORAX serve it (--console=unix:PATH), viewers attach to it
// mid-call (raw sockets read into libvterm, and doorkit-console itself in a
// terminal), see the whole screen and every change, and act on the call;
// only the door's own user and root get in; the socket file goes at every
// end, a stale one is replaced and a live one kept; doorkit-console lists
// the live consoles of a directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/console_protocol.h"
#include "tests/fixtures/caller.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/fixtures/tmux.h"
#include "tests/runner.h"
#include "tests/screen_fixture.h"

using scenario::file_text;
using scenario::Observed;
using scenario::run_binary;
using scenario::Scenario;

namespace proto = pc::console_protocol;

#ifndef DOORKIT_CONSOLE_BINARY
#error "the tests need the viewer's path"
#endif

using fixtures::Caller;

namespace {

// Every wait below ends as soon as what it waits for comes; the limit only
// keeps a wedged door from hanging the test.
constexpr int kLimitMs = 30000;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A directory for the console sockets of a test, which outlives the doors.
struct SocketDir {
    std::string path;
    SocketDir() {
        char tmpl[] = "/tmp/doorkit-console-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~SocketDir() { std::system(("rm -rf " + path).c_str()); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') found.push_back(e->d_name);
            closedir(d);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

int connect_unix(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// A socket file nobody listens on, as a door that was killed leaves it.
void make_stale_socket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "no stale socket made";
    close(fd);
}

// What the door at `path` answers to LIST.
proto::Info ask(const std::string& path) {
    proto::Info info;
    const int fd = connect_unix(path);
    if (fd < 0) return info;
    const std::string hello = proto::list_hello();
    std::string line;
    if (write(fd, hello.data(), hello.size()) == static_cast<ssize_t>(hello.size()))
        while (line.find('\n') == std::string::npos && fixtures::read_more(fd, line, kLimitMs)) {
        }
    close(fd);
    proto::parse_info_line(line.substr(0, line.find('\n')), info);
    return info;
}

uint32_t unicode_of(uint8_t ch) {
    if (ch == 0x00) return ' ';
    if (ch == 0x01) return 0x263A;
    if (ch == 0x03) return 0x2665;
    if (ch == 0x7F) return 0x2302;
    return screen_fixture::cp437_unicode(ch);
}

// A terminal's screen, fed with bytes: libvterm, an emulator of its own.
class Terminal {
public:
    explicit Terminal(int rows = 25, int cols = 80) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        vterm_screen_reset(vterm_obtain_screen(vt_), 1);
    }
    ~Terminal() { vterm_free(vt_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    uint32_t at(int row, int col) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row, col}, &cell);
        return cell.chars[0] ? cell.chars[0] : ' ';
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < cols_; ++c) s += screen_fixture::utf8(at(r, c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string text() const {
        std::string all;
        for (int r = 0; r < rows_; ++r) all += row(r) + "\n";
        return all;
    }
    // A cell as it looks: its character, colours, brightness and blink.
    std::string look(int r, int c) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{r, c}, &cell);
        const auto colour = [](const VTermColor& k) {
            return VTERM_COLOR_IS_INDEXED(&k) ? "i" + std::to_string(k.indexed.idx)
                                              : std::to_string(k.rgb.red) + "," + std::to_string(k.rgb.green) + "," +
                                                    std::to_string(k.rgb.blue);
        };
        return screen_fixture::utf8(cell.chars[0] ? cell.chars[0] : ' ') + " " + colour(cell.fg) + "/" +
               colour(cell.bg) + (cell.attrs.bold ? " bold" : "") + (cell.attrs.blink ? " blink" : "");
    }
    VTermPos cursor() const {
        VTermPos at{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
        return at;
    }
    // Cells that differ from the door's own screen at its end; the first.
    int differences(const Observed& o, std::string& first) const {
        int n = 0;
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c)
                if (at(r, c) != unicode_of(static_cast<uint8_t>(o.rows[static_cast<size_t>(r)][static_cast<size_t>(c)])) &&
                    n++ == 0)
                    first = std::to_string(r) + "," + std::to_string(c);
        return n;
    }

private:
    int rows_, cols_;
    VTerm* vt_;
};

// A viewer as doorkit-console speaks to the door, its terminal emulated.
class Viewer {
public:
    explicit Viewer(const std::string& path, int rows = 25, int cols = 80) : terminal_(rows, cols) {
        fd_ = connect_unix(path);
        const std::string hello = proto::attach_hello(rows, cols, "xterm");
        if (fd_ >= 0 && write(fd_, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) close_now();
    }
    ~Viewer() { close_now(); }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    bool attached() const { return fd_ >= 0; }
    void type(const std::string& keys) {
        std::string out;
        proto::append_keys(out, reinterpret_cast<const uint8_t*>(keys.data()), keys.size());
        send(out);
    }
    // To a door gone, nothing (not a SIGPIPE).
    void send(const std::string& bytes) {
        if (fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            close_now();
    }
    // Reads until `text` shows on the screen; false when the door closes
    // first.
    bool wait_for(const std::string& text) {
        while (terminal_.text().find(text) == std::string::npos)
            if (!read_some()) return false;
        return true;
    }
    // Reads until `holds` is true of the screen; false when the door closes
    // first.
    template <class F>
    bool wait_until(F holds) {
        while (!holds(terminal_))
            if (!read_some()) return false;
        return true;
    }
    // Reads until the raw bytes hold `text` after what was waited for.
    bool wait_for_bytes(const std::string& text) {
        for (;;) {
            if (const size_t at = bytes_.find(text, seen_); at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            if (!read_some()) return false;
        }
    }
    // Everything up to the door's close; false when it never closes.
    bool read_to_end() {
        while (read_some()) {
        }
        return closed_;
    }
    void close_now() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    const Terminal& terminal() const { return terminal_; }
    const std::string& bytes() const { return bytes_; }

    // The screen as the door left it, before its last words put the cursor
    // below them and erased the rest.
    std::unique_ptr<Terminal> before_leaving() const {
        auto t = std::make_unique<Terminal>();
        const size_t leave = bytes_.rfind("\x1b[0m\x1b[");
        t->feed(bytes_.substr(0, leave));
        return t;
    }

private:
    bool read_some() {
        if (fd_ < 0) return false;
        const size_t before = bytes_.size();
        if (!fixtures::read_more(fd_, bytes_, kLimitMs)) {
            closed_ = true;
            return false;
        }
        terminal_.feed(bytes_.substr(before));
        return true;
    }

    int fd_ = -1;
    Terminal terminal_;
    std::string bytes_;
    size_t seen_ = 0;
    bool closed_ = false;
};

std::vector<std::string> door_sys_on_node(int node) {
    auto lines = fixtures::door_sys_lines();
    lines.resize(31);
    lines[0] = "COM1:";
    lines[3] = std::to_string(node);
    lines[19] = "NG";  // no graphics: the prompts come as plain text
    return lines;
}

// The sample door on a socket pair, its console at `console`, a remote call
// on node `node`.
Scenario sample_door(int line_fd, const std::string& console, int node = 7) {
    Scenario s;
    s.machine.simulated = false;
    s.machine.log_ports = false;
    s.program = SAMPLEDOOR_BINARY;
    s.files["DOOR.SYS"] = fixtures::crlf(door_sys_on_node(node));
    s.files["SAMPLE.TXT"] = file_text(std::string(EXAMPLES_DIR) + "/SAMPLE.TXT");
    s.args = {"--console=unix:" + console, "DOOR.SYS"};
    s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_LOG", "calls.log"}, {"COMSPEC", "/bin/sh"}};
    s.stdin_fd = s.stdout_fd = line_fd;
    return s;
}

// A call of the sample door while `script` plays its caller (and anything
// else) on another thread; what the door left.
template <class Script>
Observed call_with(Scenario s, fixtures::SocketPair& line, Script script) {
    Caller caller(line.caller);
    std::thread playing([&] { script(caller); });
    const Observed o = run_binary(s);
    close(line.door);
    line.door = -1;
    playing.join();
    return o;
}

std::string run_viewer_program(const std::string& arg) {
    std::string out;
    if (FILE* p = popen((std::string(DOORKIT_CONSOLE_BINARY) + " " + arg + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(SocketConsole, ViewersAttachedMidCallSeeTheWholeScreenAndActOnTheCall) {
    SocketDir dir;
    fixtures::SocketPair line;
    ASSERT_GE(line.door, 0);
    const std::string socket = dir.at("node%N.sock");
    bool followed = false, first_whole = false, second_whole = false, eight_whole = true, both_greeted = false,
         key_page = false, ended = false;
    std::string first_status, first_prompt;
    std::unique_ptr<Terminal> first_last;
    std::string first_bytes, second_bytes;
    mode_t mode = 0;
    const Observed o = call_with(sample_door(line.door, socket), line, [&](Caller& caller) {
        followed = caller.wait_for("Your name? ");
        struct stat st {};
        if (stat(dir.at("node7.sock").c_str(), &st) == 0) mode = st.st_mode;
        // Mid-call: the screen as it stands, status rows and all.
        Viewer first(dir.at("node7.sock"));
        first_whole = first.wait_for("ALT-H=Help") && first.wait_for("Your name?");
        first_status = first.terminal().row(23) + "|" + first.terminal().row(24);
        Viewer second(dir.at("node7.sock"));
        second_whole = second.wait_for("SAMPLEDOOR 1.0") && second.wait_for("Your name?");
        // Eight at once, each with the whole screen.
        std::vector<std::unique_ptr<Viewer>> more;
        for (int i = 0; i < 6; ++i) more.push_back(std::make_unique<Viewer>(dir.at("node7.sock")));
        for (auto& v : more) eight_whole = eight_whole && v->wait_for("ALT-H=Help") && v->wait_for("Your name?");
        // Every change reaches both.
        caller.send("Ann\r");
        followed = followed && caller.wait_for("nonstop? ");
        both_greeted = first.wait_for("(NS)nonstop?") && second.wait_for("(NS)nonstop?");
        // The first one's Alt-H steps the status line for everyone; the
        // second one's F8 ends the call.
        first.type("\x1bh");
        key_page = first.wait_for("F8=Exit Door") && second.wait_for("F8=Exit Door");
        second.type("\x1b[19~");
        followed = followed && caller.wait_for("Sysop has requested your return to the board...");
        caller.read_to_end();
        ended = first.read_to_end() && second.read_to_end();
        first_last = first.before_leaving();
        first_bytes = first.bytes();
        second_bytes = second.bytes();
    });

    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_TRUE(followed);
    EXPECT_EQ(mode & 0777, 0600u);
    EXPECT_TRUE(first_whole);
    EXPECT_TRUE(second_whole);
    EXPECT_TRUE(eight_whole);
    EXPECT_NE(first_status.find("JOHN Q SMITH"), std::string::npos) << first_status;
    EXPECT_NE(first_status.find("SAMPLEDOOR 1.0"), std::string::npos) << first_status;
    EXPECT_TRUE(both_greeted);
    EXPECT_TRUE(key_page);
    EXPECT_TRUE(ended) << "the viewers were not closed at the door's end";
    // Each viewer was drawn for by the one painter: the same bytes from the
    // moment both were there cannot be asked, but each ends with the
    // door's own screen, cell for cell.
    ASSERT_TRUE(first_last);
    std::string differs;
    EXPECT_EQ(first_last->differences(o, differs), 0) << "first at " << differs << "\n" << first_last->text();
    EXPECT_NE(first_bytes.find("\x1b[?25h"), std::string::npos);
    EXPECT_GT(second_bytes.size(), 0u);
    const std::string log = o.files.count("calls.log") ? o.files.at("calls.log") : "";
    EXPECT_NE(log.find("console " + dir.at("node7.sock") + ": attach with doorkit-console"), std::string::npos) << log;
    EXPECT_NE(log.find("sysop exit"), std::string::npos) << log;
    EXPECT_TRUE(dir.names().empty());
}

TEST(SocketConsole, AViewerThatStopsReadingHoldsNothingUpAndGetsTheScreenAsItStands) {
    SocketDir dir;
    fixtures::SocketPair line;
    ASSERT_GE(line.door, 0);
    // A long screen, so that the door draws far more than a socket holds
    // while the viewer is not reading.
    std::string big;
    for (int i = 0; i < 40000; ++i) big += "\x1b[1;3" + std::to_string(1 + i % 7) + "mLine " + std::to_string(i) + " of a long screen\r\n";
    big += "The last line.\r\n";
    Scenario s = sample_door(line.door, dir.at("node%N.sock"));
    s.files["SAMPLE.TXT"] = big;
    bool followed = false, caught_up = false, ended = false;
    std::string screen_at_prompt;
    std::unique_ptr<Terminal> last;
    const Observed o = call_with(s, line, [&](Caller& caller) {
        followed = caller.wait_for("Your name? ");
        Viewer stalled(dir.at("node7.sock"));
        // And one that reads nothing until the door has ended.
        Viewer never(dir.at("node7.sock"));
        caller.send("Ann\r");
        followed = followed && caller.wait_for("nonstop? ");
        caller.send("ns\r");
        followed = followed && caller.wait_for("The last line.");
        followed = followed && caller.wait_for("See it again? Enter=no ");
        // Only now does the viewer read: what it gets is the screen as it
        // stands, not a backlog of every frame.
        caught_up = stalled.wait_for("See it again? Enter=no");
        screen_at_prompt = stalled.terminal().text();
        caller.send("\r");
        followed = followed && caller.wait_for(" Press (Enter) to continue: ");
        caller.send("\r");
        caller.read_to_end();
        ended = stalled.read_to_end() && never.read_to_end();
        last = stalled.before_leaving();
    });

    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_TRUE(followed) << "the caller was held up\n" << o.screen_text();
    EXPECT_TRUE(caught_up);
    EXPECT_NE(screen_at_prompt.find("Line 39999 of a long screen"), std::string::npos) << screen_at_prompt;
    EXPECT_TRUE(ended);
    ASSERT_TRUE(last);
    std::string differs;
    EXPECT_EQ(last->differences(o, differs), 0) << "first at " << differs << "\n" << last->text();
}

namespace {

// The peak resident set of process `pid`, in KiB.
long peak_rss_kib(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (f >> key) {
        if (key == "VmHWM:" && f >> value) return value;
        f.ignore(1 << 10, '\n');
    }
    return value;
}

}  // namespace

// A viewer attached to the door at `path` that sends `bytes` of Ctrl-A (a
// key the line editor takes for nothing) as fast as the door's socket takes
// them, and never reads what the door draws for it; `quarter` runs once a
// quarter of them has gone. Answers whether all went.
template <class Quarter>
bool flood_of_keys(const std::string& path, size_t bytes, Quarter quarter) {
    const int viewer = connect_unix(path);
    const std::string hello = proto::attach_hello(25, 80, "xterm");
    const std::string ctrl_a(1 << 16, '\x01');
    std::string keys;
    proto::append_keys(keys, reinterpret_cast<const uint8_t*>(ctrl_a.data()), ctrl_a.size());
    bool ok = viewer >= 0 && send(viewer, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size());
    size_t sent = 0;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread flood([&] {
        while (ok && sent < bytes) {
            ok = send(viewer, keys.data(), keys.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(keys.size());
            std::lock_guard lock(m);
            sent += keys.size();
            cv.notify_all();
        }
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done || sent >= bytes / 4; });
    }
    quarter();
    flood.join();
    if (viewer >= 0) close(viewer);
    return ok;
}

// A viewer's flood of keys (a paste of megabytes, a program writing to the
// viewer's terminal): the keyboard buffer loses what it has no room for, so
// that a door that takes no keys meanwhile (PELMORAX in its pause) holds no
// more memory than before, and the caller of one that does (the sample door
// at its name prompt), typing meanwhile, is echoed and answered as ever.
TEST(SocketConsole, AViewersKeyFloodCostsNoMemoryAndTheCallerIsStillEchoed) {
    constexpr size_t kFloodBytes = 1 << 20;
    {
        SocketDir dir;
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);
        Scenario s = sample_door(line.door, dir.at("node%N.sock"));
        s.program = PELMORAX_BINARY;
        s.files["BBS.PEL"] = "THE ADVERT\r\n";
        bool followed = false, flooded = false;
        long before_kib = -1, after_kib = -1;
        const Observed o = call_with(s, line, [&](Caller& caller) {
            followed = caller.wait_for("THE ADVERT");
            const long pid = ask(dir.at("node7.sock")).pid;
            before_kib = peak_rss_kib(pid);
            flooded = flood_of_keys(dir.at("node7.sock"), kFloodBytes, [] {});
            after_kib = peak_rss_kib(pid);
            kill(static_cast<pid_t>(pid), SIGTERM);
            caller.read_to_end();
        });
        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_TRUE(followed);
        EXPECT_TRUE(flooded);
        ASSERT_GT(before_kib, 0);
        // A million keys kept would take megabytes.
        EXPECT_LT(after_kib - before_kib, 1024) << before_kib << " KiB before, " << after_kib << " KiB after";
    }
    {
        SocketDir dir;
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);
        bool followed = false, answered = false, flooded = false;
        const Observed o = call_with(sample_door(line.door, dir.at("node%N.sock")), line, [&](Caller& caller) {
            followed = caller.wait_for("Your name? ");
            flooded = flood_of_keys(dir.at("node7.sock"), kFloodBytes, [&] {
                caller.send("Ann\r");
                answered = caller.wait_for("Ann") && caller.wait_for("Hello, ANN\r\n");
            });
            followed = followed && caller.finish_sample_screen();
        });
        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_TRUE(followed);
        EXPECT_TRUE(flooded);
        EXPECT_TRUE(answered) << "the caller was not echoed during the flood";
    }
}

TEST(SocketConsole, OnlyTheDoorsOwnUserAndRootGetIn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    SocketDir dir;
    chmod(dir.path.c_str(), 0755);
    fixtures::SocketPair line;
    ASSERT_GE(line.door, 0);
    const std::string socket = dir.at("node7.sock");
    // In a child that becomes uid 65534: whether it connects, and whether
    // the door then closes it at once (an end of file to its read).
    const auto as_nobody = [&socket]() -> std::string {
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            const int fd = connect_unix(socket);
            if (fd < 0) _exit(errno == EACCES ? 3 : 4);
            const std::string hello = proto::attach_hello(25, 80, "xterm");
            // The door may have closed it before the hello goes.
            signal(SIGPIPE, SIG_IGN);
            if (write(fd, hello.data(), hello.size()) < 0) _exit(errno == EPIPE || errno == ECONNRESET ? 6 : 5);
            pollfd p{fd, POLLIN, 0};
            char c;
            // The end of the connection, or its reset when the door
            // closed it with the hello still unread.
            const bool closed = poll(&p, 1, kLimitMs) > 0 && (read(fd, &c, 1) == 0 || errno == ECONNRESET);
            _exit(closed ? 6 : 7);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code == 3 ? "no entry" : code == 6 ? "closed at once" : "code " + std::to_string(code);
    };
    std::string through_mode, through_credentials, own_viewer;
    bool followed = false;
    const Observed o = call_with(sample_door(line.door, dir.at("node%N.sock")), line, [&](Caller& caller) {
        followed = caller.wait_for("Your name? ");
        through_mode = as_nobody();
        // With the file's mode opened by hand, the door still asks the
        // peer who it is.
        chmod(socket.c_str(), 0666);
        through_credentials = as_nobody();
        // A peer that speaks no protocol is closed too; the door's own user
        // is welcome still.
        const int junk = connect_unix(socket);
        if (junk >= 0 && write(junk, "GET / HTTP/1.0\n", 15) == 15) {
            std::string got;
            while (fixtures::read_more(junk, got, kLimitMs)) {
            }
            close(junk);
        }
        Viewer mine(socket);
        own_viewer = mine.wait_for("ALT-H=Help") ? "sees the screen" : "sees nothing";
        followed = followed && caller.finish_sample_call();
    });

    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_TRUE(followed);
    EXPECT_EQ(through_mode, "no entry");
    EXPECT_EQ(through_credentials, "closed at once");
    EXPECT_EQ(own_viewer, "sees the screen");
    EXPECT_NE(o.log.find("Console " + socket + ": refused uid 65534 (pid "), std::string::npos) << o.log;
    EXPECT_EQ(count(o.log, "refused"), 1u) << o.log;
    const std::string log = o.files.count("calls.log") ? o.files.at("calls.log") : "";
    EXPECT_NE(log.find("console " + socket + ": refused uid 65534 (pid "), std::string::npos) << log;
    EXPECT_TRUE(dir.names().empty());
}

// Every way a call ends on the simulated clock, and the kill a door cannot
// catch (the file stays, for the next door to replace).
TEST(SocketConsole, TheSocketFileIsGoneAfterEveryKindOfEnd) {
    struct Case {
        const char* name;
        const char* program;  // "pelmorax" or "sampledoor"
        std::map<std::string, std::string> env;
        bool peer;            // the caller's end played by the scripted host
        int exit_code;
        const char* logged;   // in the call log
    };
    const Case cases[] = {
        {"a normal close", "pelmorax", {}, true, 0, "close: logoff \"Now - on to the Door"},
        {"carrier loss", "pelmorax", {{"DOORKIT_HOST", "5000:HANGUP"}}, true, 0, "carrier lost"},
        {"SIGTERM", "pelmorax", {{"DOORKIT_HOST", "5000:TERM"}}, true, 0, "carrier lost"},
        {"SIGHUP", "pelmorax", {{"DOORKIT_HOST", "5000:HUP"}}, true, 0, "carrier lost"},
        {"the host's Ctrl-Break", "sampledoor", {{"DOORKIT_HOST", "5000:INT"}}, true, 0, "close: logoff"},
        {"a keyboard time-out", "sampledoor", {}, true, 0, "keyboard timeout"},
        {"the sysop's F8", "sampledoor", {{"DOORKIT_KEYS", "2000:4200"}}, true, 0, "sysop exit"},
        {"a failure at open", "pelmorax", {{"DOORKIT_FAIL_ALLOC", "2048"}}, true, 1, "failure: Unable to allocate memory"},
        {"SIGKILL", "pelmorax", {{"DOORKIT_HOST", "5000:KILL"}}, true, 128 + SIGKILL, "start:"},
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer reports a SIGSEGV and ends with its own code.
        {"SIGSEGV", "pelmorax", {{"DOORKIT_HOST", "5000:SEGV"}}, true, 1, "killed by SIGSEGV"},
#else
        {"SIGSEGV", "pelmorax", {{"DOORKIT_HOST", "5000:SEGV"}}, true, 128 + SIGSEGV, "killed by SIGSEGV"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketDir dir;
        fixtures::SocketPair line;
        ASSERT_GE(line.door, 0);
        Scenario s;
        s.program = std::string(c.program) == "pelmorax" ? PELMORAX_BINARY : SAMPLEDOOR_BINARY;
        s.files["DOOR.SYS"] = fixtures::crlf(door_sys_on_node(7));
        s.files["BBS.PEL"] = "An advertisement.\r\n";
        s.files["SAMPLE.TXT"] = "A line.\r\n";
        s.args = {"--console=unix:" + dir.at("node%N.sock"), "DOOR.SYS"};
        s.env = c.env;
        s.env["DOORKIT_LINE"] = "stdio";
        s.env["DOORKIT_LOG"] = "calls.log";
        s.stdin_fd = s.stdout_fd = line.door;
        s.env["DOORKIT_PEER"] = std::to_string(line.caller);
        s.handed_fds = {line.caller};
        s.expected_exit = c.exit_code;
        const Observed o = run_binary(s);
        line.caller = -1;  // closed once handed

        const std::string log = o.files.count("calls.log") ? o.files.at("calls.log") : "";
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("console " + dir.at("node7.sock") + ": attach with"), std::string::npos) << log;
        if (c.exit_code == 128 + SIGKILL) {
            EXPECT_EQ(dir.names(), std::vector<std::string>{"node7.sock"});
        } else {
            EXPECT_TRUE(dir.names().empty());
        }
    }
}

TEST(SocketConsole, SigquitTakesTheSocketFileWithIt) {
    SocketDir dir;
    fixtures::SocketPair line;
    ASSERT_GE(line.door, 0);
    bool asked = false;
    Scenario s = sample_door(line.door, dir.at("node%N.sock"));
    s.expected_exit = 128 + SIGQUIT;
    const Observed o = call_with(s, line, [&](Caller& caller) {
        asked = caller.wait_for("Your name? ");
        const proto::Info info = ask(dir.at("node7.sock"));
        if (info.pid > 0) kill(static_cast<pid_t>(info.pid), SIGQUIT);
        caller.read_to_end();
    });
    EXPECT_TRUE(asked);
    EXPECT_TRUE(dir.names().empty());
}

TEST(SocketConsole, TheListOfLiveConsolesNamesEachCall) {
    SocketDir dir;
    make_stale_socket(dir.at("node3.sock"));
    std::ofstream(dir.at("notes.txt")) << "not a socket\n";
    fixtures::SocketPair one, two;
    ASSERT_GE(one.door, 0);
    ASSERT_GE(two.door, 0);
    std::string listing, empty_listing;
    bool followed_two = false, followed_one = false;
    Observed o_two;
    Scenario second = sample_door(two.door, dir.at("node%N.sock"), 12);
    second.files["DOOR.SYS"] = [] {
        auto lines = door_sys_on_node(12);
        lines[9] = "MARY JONES";
        return fixtures::crlf(lines);
    }();
    const Observed o_one = call_with(sample_door(one.door, dir.at("node%N.sock"), 1), one, [&](Caller& caller) {
        followed_one = caller.wait_for("Your name? ");
        o_two = call_with(second, two, [&](Caller& caller_two) {
            followed_two = caller_two.wait_for("Your name? ");
            listing = run_viewer_program(dir.path);
            followed_two = followed_two && caller_two.finish_sample_call();
        });
        followed_one = followed_one && caller.finish_sample_call();
    });
    empty_listing = run_viewer_program(dir.path);

    EXPECT_EQ(o_one.exit_code, 0) << o_one.log;
    EXPECT_EQ(o_two.exit_code, 0) << o_two.log;
    EXPECT_TRUE(followed_one);
    EXPECT_TRUE(followed_two);
    std::istringstream rows(listing);
    std::vector<std::string> lines;
    for (std::string l; std::getline(rows, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << listing;
    EXPECT_EQ(lines[0].substr(0, 4), "NODE") << listing;
    for (const char* heading : {"CALLER", "PROGRAM", "SINCE", "SOCKET"})
        EXPECT_NE(lines[0].find(heading), std::string::npos) << listing;
    // In the order of the socket files' names; the stale one and the plain
    // file are not listed.
    EXPECT_EQ(lines[1].substr(0, 4), "1   ") << listing;
    EXPECT_NE(lines[1].find("JOHN Q SMITH"), std::string::npos) << listing;
    EXPECT_NE(lines[1].find(dir.at("node1.sock")), std::string::npos) << listing;
    EXPECT_EQ(lines[2].substr(0, 4), "12  ") << listing;
    EXPECT_NE(lines[2].find("MARY JONES"), std::string::npos) << listing;
    EXPECT_NE(lines[2].find(dir.at("node12.sock")), std::string::npos) << listing;
    for (const std::string& l : {lines[1], lines[2]}) {
        EXPECT_NE(l.find("SAMPLEDOOR 1.0"), std::string::npos) << listing;
        // Since when: a date and time of today's form.
        EXPECT_NE(l.find(" 20"), std::string::npos) << listing;
        EXPECT_EQ(count(l, ":"), 2u) << listing;
    }
    EXPECT_EQ(empty_listing, "No live console in " + dir.path + "\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"node3.sock", "notes.txt"}));
}

TEST(SocketConsole, AStaleFileIsReplacedAndALiveOneKeptWhileTheCallGoesOnHeadless) {
    SocketDir dir;
    make_stale_socket(dir.at("node7.sock"));
    fixtures::SocketPair first_line, second_line;
    ASSERT_GE(first_line.door, 0);
    ASSERT_GE(second_line.door, 0);
    proto::Info before, after;
    bool first_followed = false, second_followed = false;
    Observed second;
    const Observed first = call_with(sample_door(first_line.door, dir.at("node%N.sock")), first_line, [&](Caller& c) {
        first_followed = c.wait_for("Your name? ");
        before = ask(dir.at("node7.sock"));
        // A second door on the same node finds the first one's console live.
        second = call_with(sample_door(second_line.door, dir.at("node%N.sock")), second_line,
                           [&](Caller& c2) { second_followed = c2.finish_sample_call("Bob"); });
        after = ask(dir.at("node7.sock"));
        first_followed = first_followed && c.finish_sample_call();
    });

    EXPECT_EQ(first.exit_code, 0) << first.log;
    EXPECT_TRUE(first_followed);
    EXPECT_GT(before.pid, 0) << "the stale file was not replaced";
    EXPECT_EQ(after.pid, before.pid) << "the live console was taken over";
    EXPECT_EQ(second.exit_code, 0) << second.log;
    EXPECT_TRUE(second_followed);
    const std::string said =
        "Console " + dir.at("node7.sock") + ": another door's console answers there; this call has no console";
    EXPECT_NE(second.log.find(said), std::string::npos) << second.log;
    const std::string log = second.files.count("calls.log") ? second.files.at("calls.log") : "";
    EXPECT_NE(log.find("console " + dir.at("node7.sock") + ": another door's console answers there"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("close: logoff"), std::string::npos) << log;
    EXPECT_TRUE(dir.names().empty());
}

TEST(SocketConsole, F5FromAViewerRunsTheShellOnItsOwnTerminalAndTheScreenComesBack) {
    SocketDir dir;
    fixtures::SocketPair line;
    ASSERT_GE(line.door, 0);
    const std::string socket = dir.at("node7.sock");
    bool followed = false, shell_answered = false, came_back = false, other_saw_it = true, break_kept_call = false;
    std::string shell_tty;
    const Observed o = call_with(sample_door(line.door, dir.at("node%N.sock")), line, [&](Caller& caller) {
        followed = caller.wait_for("Your name? ");
        Viewer sysop(socket), other(socket);
        followed = followed && sysop.wait_for("ALT-H=Help") && other.wait_for("ALT-H=Help");
        sysop.type("\x1b[15~");
        followed = followed && caller.wait_for("Sysop has exited to DOS, please standby ...");
        // The terminal as the shell finds it: default colours, the cursor
        // at the left of the PC cursor's row; then the shell's prompt.
        followed = followed && sysop.wait_for_bytes("\x1b[0m\x1b[23;1H\x1b[?25h") && sysop.wait_for_bytes("# ");
        // The shell's own Ctrl-C is the shell's, not the door's Ctrl-Break.
        sysop.type("\x03");
        // The line the terminal held is dropped with the Ctrl-C: the next
        // one waits for the shell's new prompt.
        followed = followed && sysop.wait_for_bytes("^C\r\n# ");
        sysop.type("echo tty=$(tty) sum=$((6*7))\r");
        shell_answered = sysop.wait_for_bytes("sum=42");
        const size_t at = sysop.bytes().rfind("tty=");
        shell_tty = sysop.bytes().substr(at + 4, sysop.bytes().find(' ', at) - at - 4);
        sysop.type("exit\r");
        followed = followed && caller.wait_for("Sysop has returned. Thanks for waiting, JOHN.");
        came_back = sysop.wait_for("Sysop has returned") && sysop.wait_for("ALT-H=Help");
        other.wait_for("Sysop has returned");
        other_saw_it = other.bytes().find("sum=42") != std::string::npos;
        // The door still waits for the caller's name.
        break_kept_call = caller.finish_sample_call();
    });

    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_TRUE(followed);
    EXPECT_TRUE(shell_answered);
    EXPECT_EQ(shell_tty.rfind("/dev/pts/", 0), 0u) << shell_tty;
    EXPECT_TRUE(came_back);
    EXPECT_FALSE(other_saw_it) << "the shell reached a viewer that did not press F5";
    EXPECT_TRUE(break_kept_call);
    EXPECT_EQ(count(o.log, "Console"), 0u) << o.log;
}

namespace {

// doorkit-console in a terminal of its own, run between two readings of the
// terminal's modes; `done` is signalled once it has ended.
bool start_viewer(fixtures::Tmux& pane, const std::string& socket) {
    return pane.start("export TERM=xterm\nstty -g > before\n" + std::string(DOORKIT_CONSOLE_BINARY) + " " + socket +
                          "\necho $? > rc\nstty -g > after\n" + pane.tmux + " wait-for -S done\n",
                      25);
}

bool pane_shows(fixtures::Tmux& pane, const std::string& what) {
    return pane.until([&] { return pane.shows(what); });
}

}  // namespace

TEST(SocketConsole, DoorkitConsoleShowsTheCallDetachesAndEndsWithTheDoor) {
    if (!fixtures::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    SocketDir dir;
    fixtures::SocketPair line;
    ASSERT_GE(line.door, 0);
    const std::string socket = dir.at("node7.sock");
    bool followed = false, shown = false, key_page = false, detached = false, shown_again = false, ended = false;
    std::string modes_detached, modes_ended, rc_detached, rc_ended, after_detach;
    const Observed o = call_with(sample_door(line.door, dir.at("node%N.sock")), line, [&](Caller& caller) {
        followed = caller.wait_for("Your name? ");
        {
            fixtures::Tmux pane;
            shown = start_viewer(pane, socket) && pane_shows(pane, "ALT-H=Help") && pane_shows(pane, "Your name?") &&
                    pane_shows(pane, "SAMPLEDOOR 1.0");
            pane.keys("M-h");
            key_page = pane_shows(pane, "F8=Exit Door");
            pane.keys("C-]");
            detached = pane.wait("done");
            after_detach = fixtures::output_of(pane.tmux + " capture-pane -p");
            modes_detached = file_text(pane.dir + "/before") == file_text(pane.dir + "/after") ? "same" : "changed";
            rc_detached = file_text(pane.dir + "/rc");
        }
        // The door goes on; another viewer sees it end.
        fixtures::Tmux pane;
        shown_again = start_viewer(pane, socket) && pane_shows(pane, "Your name?");
        followed = followed && caller.finish_sample_call();
        ended = pane.wait("done") && pane_shows(pane, "doorkit-console: the door has ended");
        modes_ended = file_text(pane.dir + "/before") == file_text(pane.dir + "/after") ? "same" : "changed";
        rc_ended = file_text(pane.dir + "/rc");
    });

    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_TRUE(followed);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(key_page);
    EXPECT_TRUE(detached);
    EXPECT_NE(after_detach.find("doorkit-console: detached; the door goes on"), std::string::npos) << after_detach;
    EXPECT_EQ(modes_detached, "same");
    EXPECT_EQ(rc_detached, "0\n");
    EXPECT_TRUE(shown_again);
    EXPECT_TRUE(ended);
    EXPECT_EQ(modes_ended, "same");
    EXPECT_EQ(rc_ended, "0\n");
}

namespace {

constexpr char kF5[] = "\x1b[15~";

// The caller's screen, as a terminal of 25 rows shows what the door sent.
std::unique_ptr<Terminal> callers_screen(const std::string& got) {
    auto t = std::make_unique<Terminal>();
    t->feed(got);
    return t;
}

// Every cell of `now` that does not look as in `before`, but for `except`
// (a row that changed on purpose) and the status line's clock (columns 60
// on of row 23, which may show a new minute); the first.
int changed_cells(const Terminal& before, const Terminal& now, int except, std::string& first) {
    int n = 0;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            if (r == except || (r == 23 && c >= 60)) continue;
            if (before.look(r, c) != now.look(r, c) && n++ == 0)
                first = std::to_string(r) + "," + std::to_string(c) + ": " + now.look(r, c) + " in place of " +
                        before.look(r, c);
        }
    return n;
}

}  // namespace

// F5 from a viewer, and the shell fills its terminal: when it returns, every
// viewer has the door's screen again, cell for cell, as the caller's screen
// stands (the prompt and what the caller typed at it, the two messages), the
// status rows, and the cursor where the caller's is.
TEST(SocketConsole, AfterF5EveryViewerHasTheDoorsScreenAgainCellForCell) {
    SocketDir dir;
    fixtures::SocketPair line;
    ASSERT_GE(line.door, 0);
    const std::string socket = dir.at("node7.sock");
    Scenario s = sample_door(line.door, dir.at("node%N.sock"));
    s.env["PS1"] = "SHELL> ";
    bool followed = false, back = false;
    std::unique_ptr<Terminal> during, caller_after;
    std::vector<std::string> after_sysop, after_other;
    int prompt_row = -1;
    std::string differs_sysop, differs_other, caller_vs_local;
    int changed_sysop = -1, changed_other = -1;
    const Observed o = call_with(s, line, [&](Caller& caller) {
        followed = caller.wait_for("Your name? ");
        caller.send("Har");
        Viewer sysop(socket), other(socket);
        followed = followed && sysop.wait_for("Your name? Har") && other.wait_for("Your name? Har") &&
                   other.wait_for("ALT-H=Help");
        for (int r = 0; r < 23; ++r)
            if (other.terminal().row(r).find("Your name? Har") != std::string::npos) prompt_row = r;
        sysop.type(kF5);
        followed = followed && caller.wait_for("Sysop has exited to DOS, please standby ...\r\n");
        // The door's screen as the shell found it, from the viewer that did
        // not press F5.
        followed = followed && other.wait_for("Sysop has exited to DOS, please standby ...");
        during = std::make_unique<Terminal>();
        during->feed(other.bytes());
        // The shell fills the whole terminal, status rows and all.
        followed = followed && sysop.wait_for_bytes("SHELL> ");
        sysop.type("seq 1 60; echo SHELL W''AS HERE\r");
        followed = followed && sysop.wait_for_bytes("SHELL WAS HERE\r\n");
        sysop.type("exit\r");
        followed = followed && caller.wait_for("Sysop has returned. Thanks for waiting, JOHN.\r\n");
        const int returned_row = prompt_row + 3;
        const auto settled = [&](const Terminal& t) {
            return t.row(returned_row) == "Sysop has returned. Thanks for waiting, JOHN." &&
                   t.row(24).find("ALT-H=Help") != std::string::npos && t.cursor().row == returned_row + 1 &&
                   t.cursor().col == 0;
        };
        back = sysop.wait_until(settled) && other.wait_until(settled);
        for (int r = 0; r < 25; ++r) {
            after_sysop.push_back(sysop.terminal().row(r));
            after_other.push_back(other.terminal().row(r));
        }
        changed_sysop = changed_cells(*during, sysop.terminal(), returned_row, differs_sysop);
        changed_other = changed_cells(*during, other.terminal(), returned_row, differs_other);
        caller_after = callers_screen(caller.got());
        for (int r = 0; r < 23; ++r)
            if (caller_after->row(r) != sysop.terminal().row(r) && caller_vs_local.empty())
                caller_vs_local = "row " + std::to_string(r) + ": caller \"" + caller_after->row(r) + "\", local \"" +
                                  sysop.terminal().row(r) + "\"";
        // The prompt is still the caller's, with what was typed at it.
        followed = followed && caller.finish_sample_call("ry") && caller.got().find("HARRY") != std::string::npos;
    });

    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_TRUE(followed);
    ASSERT_GE(prompt_row, 0);
    EXPECT_TRUE(back) << "sysop:\n" << [&] {
        std::string all;
        for (const auto& r : after_sysop) all += r + "\n";
        return all;
    }();
    EXPECT_EQ(after_sysop[static_cast<size_t>(prompt_row)].substr(0, 14), "Your name? Har");
    EXPECT_EQ(after_sysop[static_cast<size_t>(prompt_row) + 1], "Sysop has exited to DOS, please standby ...");
    EXPECT_EQ(after_sysop[static_cast<size_t>(prompt_row) + 2], "");
    for (const auto& r : after_sysop) EXPECT_EQ(r.find("SHELL"), std::string::npos) << r;
    EXPECT_EQ(changed_sysop, 0) << differs_sysop;
    EXPECT_EQ(changed_other, 0) << differs_other;
    EXPECT_EQ(after_other, after_sysop);
    EXPECT_EQ(caller_vs_local, "");
}

namespace {

// What the shell's descriptors reach, one a line, and its own terminal:
// typed at the shell's prompt, it answers between the markers.
constexpr char kListDescriptors[] =
    "echo F''DS; for f in /proc/$$/fd/*; do readlink $f; done; echo T''TY; tty; echo E''ND\r";

std::vector<std::string> lines_between(const std::string& bytes, const std::string& from, const std::string& to) {
    const size_t start = bytes.rfind(from), end = bytes.rfind(to);
    std::vector<std::string> lines;
    if (start == std::string::npos || end == std::string::npos || end < start) return lines;
    std::istringstream text(bytes.substr(start + from.size(), end - start - from.size()));
    for (std::string l; std::getline(text, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) lines.push_back(l);
    }
    return lines;
}

}  // namespace

// The caller hangs up while the sysop is in the F5 shell, by each way a
// board's line can end: the shell goes on, and holds no descriptor of the
// door's or the board's but its own terminal; when it returns, the call
// ends as a carrier loss.
TEST(SocketConsole, ACallerWhoHangsUpDuringTheShellEndsNeitherTheShellNorTheCallUntilItReturns) {
    enum class Line { handed_socket, stdio_socket, board_pty };
    enum class HangUp { caller_closes, hosts_sighup };
    struct Case {
        const char* name;
        Line line;
        HangUp hang_up;
    };
    const Case cases[] = {
        {"the caller's socket on descriptor N closes", Line::handed_socket, HangUp::caller_closes},
        {"the board's SIGHUP, the caller on standard input and output", Line::stdio_socket, HangUp::hosts_sighup},
        {"the board closes the pty that is the door's controlling terminal", Line::board_pty, HangUp::caller_closes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketDir dir;
        fixtures::SocketPair pair;
        fixtures::Pty pty;
        ASSERT_GE(pair.door, 0);
        const std::string socket = dir.at("node7.sock");
        Scenario s = sample_door(pair.door, dir.at("node%N.sock"));
        s.env["PS1"] = "SHELL> ";
        int caller_fd = pair.caller;
        if (c.line == Line::handed_socket) {
            s.stdin_fd = s.stdout_fd = -1;
            s.env["DOORKIT_LINE"] = "fd:" + std::to_string(pair.door);
            s.handed_fds = {pair.door};
        } else if (c.line == Line::board_pty) {
            ASSERT_GE(pty.slave, 0);
            s.stdin_fd = s.stdout_fd = pty.slave;
            s.controlling_tty = true;
            caller_fd = pty.master;
        }
        bool followed = false, alive = false, gone = false;
        std::vector<std::string> descriptors;
        std::string shells_tty;
        Observed o;
        {
            Caller caller(caller_fd);
            std::thread playing([&] {
                followed = caller.wait_for("Your name? ");
                Viewer sysop(socket), watcher(socket);
                followed = followed && sysop.wait_for("ALT-H=Help") && watcher.wait_for_bytes("\x1b[H\x1b[2J");
                sysop.type(kF5);
                followed = followed && caller.wait_for("Sysop has exited to DOS, please standby ...") &&
                           sysop.wait_for_bytes("SHELL> ");
                sysop.type(kListDescriptors);
                followed = followed && sysop.wait_for_bytes("\r\nEND\r\n");
                const std::vector<std::string> listed = lines_between(sysop.bytes(), "\r\nFDS\r\n", "\r\nEND\r\n");
                const auto tty_at = std::find(listed.begin(), listed.end(), "TTY");
                descriptors.assign(listed.begin(), tty_at);
                if (tty_at != listed.end() && tty_at + 1 != listed.end()) shells_tty = *(tty_at + 1);
                if (c.hang_up == HangUp::caller_closes) {
                    if (c.line == Line::board_pty) {
                        close(pty.master);
                        pty.master = -1;
                    } else {
                        shutdown(pair.caller, SHUT_RDWR);
                    }
                } else {
                    kill(static_cast<pid_t>(ask(socket).pid), SIGHUP);
                }
                // Two passes of the door after the hang-up, each shown by a
                // redraw for the viewer that watches: whatever the door
                // does about the hang-up it has done.
                for (int i = 0; i < 2; ++i) {
                    std::string resize;
                    proto::append_resize(resize, 25, 80 - i);
                    watcher.send(resize);
                    followed = followed && watcher.wait_for_bytes("\x1b[H\x1b[2J");
                }
                sysop.type("echo alive $((6*7))\r");
                alive = sysop.wait_for_bytes("alive 42");
                sysop.type("exit\r");
                gone = sysop.read_to_end() && watcher.read_to_end();
            });
            o = run_binary(s);
            if (c.line == Line::handed_socket) pair.door = -1;  // closed once handed
            shutdown(pair.door, SHUT_RDWR);
            playing.join();
        }

        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_TRUE(followed);
        EXPECT_TRUE(alive) << "the hang-up ended the shell";
        EXPECT_TRUE(gone) << "the door did not end when the shell returned";
        EXPECT_EQ(shells_tty.rfind("/dev/pts/", 0), 0u) << shells_tty;
        EXPECT_FALSE(descriptors.empty());
        // Its terminal, by name or as its controlling terminal (dash keeps
        // one of those for its jobs).
        for (const std::string& d : descriptors)
            EXPECT_TRUE(d == shells_tty || d == "/dev/tty") << "the shell holds " << d;
        const std::string log = o.files.count("calls.log") ? o.files.at("calls.log") : "";
        EXPECT_NE(log.find("carrier lost"), std::string::npos) << log;
    }
}
