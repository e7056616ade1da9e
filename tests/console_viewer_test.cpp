// doorkit-console, the real program, trusts only a door: a socket served by
// another user (one who got to a shared path first) is refused before a byte
// goes to it, whether watched or listed, and nothing it sends reaches the
// sysop's terminal; from a door's own socket only what a painter or a shell
// draws with gets through, sequences split across reads included, and the
// listing shows its fields with every control written out.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/screen.h"
#include "platform/terminal/console_protocol.h"
#include "platform/terminal/screen_painter.h"
#include "tests/fixtures/host_line.h"
#include "tests/fixtures/tmux.h"
#include "tests/runner.h"

#ifndef DOORKIT_CONSOLE_BINARY
#error "the tests need the viewer's path"
#endif

using scenario::file_text;

namespace proto = pc::console_protocol;

namespace {

constexpr int kLimitMs = 30000;
constexpr uid_t kNobody = 65534;

// What an impostor sends the moment a viewer connects: a clipboard write,
// a title, a DCS query, a cursor report and device attributes requests.
const std::string kHostile =
    "\x1b]52;c;c2VjcmV0\x07\x1b]2;owned\x07\x1bP+q544e\x1b\\\x1b[6n\x1b[c\x1b[>c";

struct Dir {
    std::string path;
    explicit Dir(mode_t mode) {
        char tmpl[] = "/tmp/doorkit-viewer-test-XXXXXX";
        path = mkdtemp(tmpl);
        chmod(path.c_str(), mode);
    }
    ~Dir() { std::system(("rm -rf " + path).c_str()); }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

sockaddr_un address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    return addr;
}

int listen_on(const std::string& path) {
    const sockaddr_un addr = address(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Another user listening on a path first: a child that has become `uid`,
// sends kHostile to every viewer that connects and writes down what each
// one sent it.
class Impostor {
public:
    Impostor(const std::string& path, uid_t uid) {
        int report[2], control[2];
        if (pipe2(report, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0) return;
        const sockaddr_un addr = address(path);
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            close(control[1]);
            if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
            serve(addr, report[1], control[0]);
        }
        close(report[1]);
        close(control[0]);
        report_ = report[0];
        control_ = control[1];
        // Listening once it says so.
        char ready = 0;
        ready_ = pid_ > 0 && read(report_, &ready, 1) == 1 && ready == 'L';
    }
    ~Impostor() { finish(); }

    bool listening() const { return ready_; }

    // Ends it; what it recorded: "accepted\n" for each connection and
    // "got:" before any byte a viewer sent.
    const std::string& finish() {
        if (pid_ <= 0) return record_;
        close(control_);
        while (fixtures::read_more(report_, record_, kLimitMs)) {
        }
        close(report_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return record_;
    }

private:
    // In the child: system calls only.
    [[noreturn]] static void serve(const sockaddr_un& addr, int report, int control) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
            _exit(3);
        (void)!write(report, "L", 1);
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {control, POLLIN, 0}};
            if (poll(p, 2, -1) < 0 || p[1].revents) _exit(0);
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            (void)!write(report, "accepted\n", 9);
            send(c, kHostile.data(), kHostile.size(), MSG_NOSIGNAL);
            for (;;) {
                pollfd q[2] = {{c, POLLIN, 0}, {control, POLLIN, 0}};
                if (poll(q, 2, -1) < 0 || q[1].revents) _exit(0);
                char buf[512];
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                (void)!write(report, "got:", 4);
                (void)!write(report, buf, static_cast<size_t>(n));
            }
            close(c);
        }
    }

    pid_t pid_ = -1;
    int report_ = -1, control_ = -1;
    bool ready_ = false;
    std::string record_;
};

// A door of this user, as the viewer meets it: it answers LIST with `info`
// and an ATTACH with `pieces`, each in a read of its own (the next goes once
// the viewer has read the one before), then closes.
class FakeDoor {
public:
    FakeDoor(const std::string& path, std::string info, std::vector<std::string> pieces)
        : fd_(listen_on(path)), info_(std::move(info)), pieces_(std::move(pieces)) {
        if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~FakeDoor() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool listening() const { return fd_ >= 0; }
    const std::string& hello() const { return hello_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string line;
            while (line.find('\n') == std::string::npos && fixtures::read_more(c, line, kLimitMs)) {
            }
            hello_ = line.substr(0, line.find('\n'));
            if (hello_.find(" LIST") != std::string::npos) {
                send(c, info_.data(), info_.size(), MSG_NOSIGNAL);
            } else {
                for (const std::string& piece : pieces_) {
                    if (send(c, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
                    read_by_the_viewer(c);
                }
            }
            close(c);
        }
    }
    // Until nothing sent is left unread: the socket gives no event for it.
    static void read_by_the_viewer(int c) {
        for (int i = 0; i < kLimitMs / 2; ++i) {
            int unread = 0;
            if (ioctl(c, TIOCOUTQ, &unread) != 0 || unread == 0) return;
            poll(nullptr, 0, 2);
        }
    }

    int fd_;
    std::string info_;
    std::vector<std::string> pieces_;
    std::thread thread_;
    volatile bool stop_ = false;
    std::string hello_;
};

struct ViewerRun {
    std::string out, err;
    int rc = -1;
};

// doorkit-console ARG, `typed` waiting on its standard input from the start;
// one that is still held after kLimitMs is ended.
ViewerRun run_viewer(const Dir& scratch, const std::string& arg, const std::string& typed = "") {
    std::ofstream(scratch.at("typed"), std::ios::binary) << typed;
    const std::string command = "cd " + scratch.path + " && timeout " + std::to_string(kLimitMs / 1000) + " " +
                                DOORKIT_CONSOLE_BINARY + " '" + arg +
                                "' < typed > out 2> err; echo $? > rc";
    std::system(command.c_str());
    return ViewerRun{file_text(scratch.at("out")), file_text(scratch.at("err")),
                     std::atoi(file_text(scratch.at("rc")).c_str())};
}

std::string info_line(const std::string& node, const std::string& caller, const std::string& program) {
    return "DOORKIT-CONSOLE/1\tnode=" + node + "\tcaller=" + caller + "\tprogram=" + program +
           "\tsince=2026-12-22 13:45:10\tpid=4242\n";
}

}  // namespace

TEST(ConsoleViewer, ASocketServedByAnotherUserIsRefusedBeforeAByteGoesEitherWay) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to serve a socket as another user";
    // A shared directory, as /tmp is: anyone may get to a path first.
    Dir shared(01777), scratch(0700);
    Impostor impostor(shared.at("node1.sock"), kNobody);
    ASSERT_TRUE(impostor.listening());
    FakeDoor door(shared.at("node2.sock"), info_line("2", "MARY JONES", "SAMPLEDOOR 1.0"), {});
    ASSERT_TRUE(door.listening());
    const std::string refusal = "doorkit-console: " + shared.at("node1.sock") +
                                ": refused: the socket is served by nobody (uid 65534), pid ";

    // Watched, with the sysop's password already typed.
    const ViewerRun watched = run_viewer(scratch, shared.at("node1.sock"), "secret-password\r");
    EXPECT_EQ(watched.rc, 1);
    EXPECT_EQ(watched.out, "");
    EXPECT_EQ(watched.err.rfind(refusal, 0), 0u) << watched.err;
    EXPECT_NE(watched.err.find(", not by root\n"), std::string::npos) << watched.err;

    // Listed beside a door of this user: the door is listed, the impostor
    // refused and named.
    const ViewerRun listed = run_viewer(scratch, shared.path);
    EXPECT_EQ(listed.rc, 1);
    EXPECT_NE(listed.out.find("MARY JONES"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("node1.sock"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err.rfind(refusal, 0), 0u) << listed.err;

    // In a real terminal, the password typed before the viewer starts.
    if (fixtures::Tmux::available()) {
        fixtures::Tmux t;
        ASSERT_TRUE(t.start("export TERM=xterm\n" + t.tmux + " wait-for go\n" + DOORKIT_CONSOLE_BINARY + " " +
                                shared.at("node1.sock") + "\necho $? > rc\n" + t.tmux + " wait-for -S done\n",
                            25));
        t.keys("secret-password Enter");
        ASSERT_TRUE(t.signal("go"));
        ASSERT_TRUE(t.wait("done"));
        EXPECT_EQ(file_text(t.dir + "/rc"), "1\n");
        // The pane's copy of what was written to it may lag behind.
        std::string raw;
        EXPECT_TRUE(t.until([&] {
            raw = file_text(t.dir + "/raw");
            return raw.find("refused: the socket is served by nobody (uid 65534)") != std::string::npos;
        })) << raw;
        for (const char* s : {"\x1b]", "\x1bP", "owned", "c2VjcmV0", "\x1b[6n", "\x1b[c", "\x1b[>c"})
            EXPECT_EQ(raw.find(s), std::string::npos) << "reached the terminal: " << testing::PrintToString(s);
        EXPECT_EQ(fixtures::output_of(t.tmux + " display-message -p '#{pane_title}'").find("owned"),
                  std::string::npos);
    }

    // The viewer connected each time, to ask who serves the socket, and
    // sent nothing: no hello, no key.
    const std::string record = impostor.finish();
    size_t connections = 0;
    for (size_t at = record.find("accepted\n"); at != std::string::npos; at = record.find("accepted\n", at + 1))
        ++connections;
    EXPECT_GE(connections, 2u) << record;
    EXPECT_EQ(record.find("got:"), std::string::npos) << record;
}

TEST(ConsoleViewer, OnlyWhatAPainterOrAShellDrawsWithReachesTheTerminal) {
    Dir dir(0700);
    // The door's own painter: its whole vocabulary, passed as it is.
    pc::Screen screen;
    screen.reset();
    const std::string glyphs = "\xC9\xCD\xBB Hello \x01\x03 \xB0\xB1\xB2\xDB";
    for (size_t i = 0; i < glyphs.size(); ++i)
        screen.put(3, static_cast<int>(i), pc::Cell{static_cast<uint8_t>(glyphs[i]), static_cast<uint8_t>(0x1E + i)});
    screen.put(24, 79, pc::Cell{'X', 0x8F});
    screen.bells = 1;
    screen.cursor_row = 3;
    screen.cursor_col = 12;
    pc::ScreenPainter painter(25, 80, 0);
    std::string painted;
    painter.enter(painted);
    painter.frame(screen, painted);
    painter.lend(screen, painted);
    painter.restart(painted);
    painter.leave(screen, painted);
    // What a shell and a full-screen program draw with, passed too.
    const std::string shell =
        "$ ls\r\n\x1b[?2004h\x1b[?1049h\x1b[1;24r\x1b[?1h\x1b=\x1b[H\x1b[2J\x1b[3;5Hvi\x1b[K\x1b[2 q"
        "\x1b(0qqq\x1b(B\x1b[L\x1b[3P\x1b[4h\x1b[4l\x1bM\x1b" "7\x1b" "8\x1b[38:2::1:2:3m\x1b[?25l\x1b[?1049l\t\b";

    struct Case {
        std::vector<std::string> pieces;  // each in a read of its own
        std::string shown;
    };
    const Case cases[] = {
        {{painted}, painted},
        {{shell}, shell},
        // Strings, whatever ends them, with their text.
        {{"a\x1b]52;c;c2VjcmV0\x07z"}, "az"},
        {{"a\x1b]0;owned\x1b\\z"}, "az"},
        {{"a\x1bP$qm\x1b\\z"}, "az"},
        {{"a\x1bPtmux;\x1b\x1b]52;c;eA==\x07\x1b\\z"}, "az"},
        {{"a\x1b_Gf=100;AAAA\x1b\\z", "a\x1b^pm\x1b\\z", "a\x1bXsos\x1b\\z"}, "azazaz"},
        // Requests for reports, and what asks for reports later (mouse
        // modes) or changes the terminal beyond its screen.
        {{"a\x1b[6n\x1b[5n\x1b[?6n\x1b[c\x1b[0c\x1b[>c\x1b[=c\x1b[x\x1b[?2004$p\x1b[2$p\x1b[?u\x1b[?1;2S",
          "\x1b[21t\x1b[14t\x1b[8;100;300t\x1b[?1000h\x1b[?1006h\x1b[?25;1000h\x1b[1;1;1;1;1T",
          "\x1b[>4;2m\x1b[2h\x1b[12l\x1b[5i\x1b[3J\x1b[!p\x1b" "c\x1bZ\x1b#8\x1b%G\x05\x1b[99999999999999999999999999999999999999999H"
          "z"},
         "az"},
        // C1 controls as UTF-8 are dropped with what they introduce; as
        // bare bytes, like any byte that is not UTF-8, they show as U+FFFD.
        {{"a\xC2\x9B" "6n\xC2\x9D" "0;owned\x07\xC2\x90$q\x1b\\\xC2\x85z"}, "az"},
        {{"a\x9B" "6n\xFF\xC0\xAF\xED\xA0\x80z"},
         "a\xEF\xBF\xBD" "6n\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
        // Split across reads, anywhere.
        {{"a\x1b", "]52;c;", "c2VjcmV0", "\x07z"}, "az"},
        {{"a\x1b[", "6", "n", "z"}, "az"},
        {{"\x1b[1;3", "1mA\xE2\x94", "\x80"}, "\x1b[1;31mA\xE2\x94\x80"},
        {{"a\xC2", "\x9B" "6n", "z"}, "az"},
        // A string that never ends ends at the next frame's first sequence.
        {{"a\x1b]0;never ended ", "\x1b[?25l\x1b[1;1HZ"}, "a\x1b[?25l\x1b[1;1HZ"},
    };
    std::vector<std::string> pieces;
    std::string expected;
    for (const Case& c : cases) {
        pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
        expected += c.shown;
    }
    FakeDoor door(dir.at("node1.sock"), "", pieces);
    ASSERT_TRUE(door.listening());
    const ViewerRun watched = run_viewer(dir, dir.at("node1.sock"));
    EXPECT_EQ(watched.rc, 0) << watched.err;
    EXPECT_EQ(door.hello().rfind("DOORKIT-CONSOLE/1 ATTACH ", 0), 0u) << door.hello();
    EXPECT_EQ(watched.out, expected);
    EXPECT_EQ(watched.err, "doorkit-console: the door has ended\n");
}

TEST(ConsoleViewer, TheListingWritesOutEveryControlInADoorsFields) {
    Dir dir(0700);
    FakeDoor door(dir.at("node7.sock"),
                  info_line("7\x1b[2J", "\x1b]0;owned\x07MALLORY\xC2\x9B" "2J", "DOOR \xE2\x94\x80 \xFF\\"), {});
    ASSERT_TRUE(door.listening());
    const ViewerRun listed = run_viewer(dir, dir.path);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_NE(listed.out.find("7\\x1B[2J  \\x1B]0;owned\\x07MALLORY\\xC2\\x9B2J  DOOR \xE2\x94\x80 \\xFF\\\\  "
                              "2026-12-22 13:45:10  " + dir.at("node7.sock")),
              std::string::npos)
        << listed.out;
    for (const char* live : {"\x1b", "\x07", "\xC2\x9B", "\xFF"})
        EXPECT_EQ(listed.out.find(live), std::string::npos) << testing::PrintToString(live);
}
