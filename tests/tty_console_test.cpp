// The host console on a terminal: keys typed on a pseudo-terminal arrive as
// BIOS key words, the screen drawn on it reads back right in libvterm, and
// the real program in tmux shows its open failure and leaves the terminal
// in its normal mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/consoles/tty_console.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/fixtures/tmux.h"
#include "tests/runner.h"
#include "tests/screen_fixture.h"

using scenario::check;
using scenario::check_between;
using scenario::file_text;
using scenario::report;
using scenario::run;
using scenario::Scenario;
using fixtures::output_of;
using fixtures::read_available;
using fixtures::Tmux;
using namespace screen_fixture;

namespace {

struct Pty {
    int master = -1, slave = -1;
};

Pty open_pty(unsigned short rows) {
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) return Pty{};
    p.slave = open(ptsname(p.master), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = 80;
    ioctl(p.master, TIOCSWINSZ, &ws);
    return p;
}

pc::Device* attach_on(const Pty& p) {
    setenv("TERM", "xterm", 1);
    auto console = pc::make_tty_console(pc::machine().console_link(), p.slave, p.slave);
    pc::Device* raw = console.get();
    if (console) pc::machine().plug_console(std::move(console));
    return raw;
}

std::string hex(uint16_t w) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", w);
    return buf;
}

}  // namespace

TEST(TtyConsole, KeysTypedOnTheTerminalBecomeBiosKeyWords) {
    struct Key {
        std::string bytes;
        const char* words;  // what they give, in order
    };
    const Key keys[] = {
        {"a", "1E61"}, {"Z", "2C5A"}, {"5", "0635"}, {"\r", "1C0D"}, {"\t", "0F09"}, {"\x7f", "0E08"},
        {"\x08", "0E08"}, {" ", "3920"}, {"\x03", ""}, {"\x1bOP", "3B00"}, {"\x1b[21~", "4400"},
        {"\x1bh", "2300"}, {"\x1bn", "3100"}, {"\x1bx", "2D00"}, {"\x1b[A", "4800"}, {"\x1b[B", "5000"},
        {"\x1b[D", "4B00"}, {"\x1b[C", "4D00"}, {"\x1b[H", "4700"}, {"\x1b[F", "4F00"}, {"\x1b[1~", "4700"},
        {"\x1b[4~", "4F00"}, {"\x1b[5~", "4900"}, {"\x1b[6~", "5100"}, {"\x1b[2~", "5200"}, {"\x1b[3~", "5300"},
        {"\x1b[Z", "0F00"}, {"\x1b[1;5D", "7300"}, {"\x1b\x1b[A", "4800"},
        // Modified function keys as xterm and tmux send them, the Linux
        // console's F1-F5, the keypad's Enter.
        {"\x1b[1;2P", "5400"}, {"\x1b[1;5P", "5E00"}, {"\x1b[1;3P", "6800"}, {"\x1b[15;5~", "6200"},
        {"\x1b[[A", "3B00"}, {"\x1b[[E", "3F00"}, {"\x1bOM", "1C0D"},
        {"\xe2\x82\xac", ""},  // the euro sign: no PC character, no key
        {"\xc3\xa9", "0082"}, {"\xe2\x96\x91", "00B0"},
        // Broken UTF-8: an overlong form and a surrogate give nothing; a cut
        // character is dropped and the byte after it counts.
        {"\xf0\x82\x82\xac", ""}, {"\xed\xa0\x80", ""}, {"\xc3(", "0A28"},
        // What once crashed the door (a NUL, a lone C1 CSI, two letters), and
        // its neighbours: a CSI with an intermediate or a private marker is
        // no key, nor is a report a terminal sends, a mouse event or a
        // number past any key.
        {std::string("\0\x9b%P", 4), "0300 0625 1950"}, {"\x1b[%P", ""}, {"\x1b[ A", ""}, {"\x1b[1%R", ""},
        {"\x1b[?1P", ""}, {"\x1b[>5H", ""}, {"\x1b[=Z", ""}, {"\x1b[<A", ""}, {"\x1b[24;80R", ""},
        {"\x1b[?1;2c", ""}, {"\x1b[?1;2$y", ""}, {"\x1b[<0;10;5M", ""}, {"\x1b[200~", ""},
        {"\x1b[99999999999999999999A", ""}, {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17P", ""},
        // A control inside a sequence breaks it off and counts (Ctrl-C is
        // the PC's Ctrl-Break, no key).
        {"\x1b[1\x03", ""}, {"\x1b[1\r", "1C0D"},
        {"\x1b", "011B"},  // a lone Esc, known for one once the wait time has passed
    };
    // Typed in bursts that the keyboard buffer holds whole (15 keys), each
    // read back before the next.
    struct Burst {
        std::string typed;
        int words = 0;
    };
    std::vector<Burst> bursts(1);
    std::string expected;
    for (const Key& k : keys) {
        const int words = static_cast<int>(std::count(k.words, k.words + std::strlen(k.words), ' ')) + (*k.words ? 1 : 0);
        if (bursts.back().words + words > 15) bursts.emplace_back();
        bursts.back().typed += k.bytes;
        bursts.back().words += words;
        if (*k.words) expected += std::string(k.words) + " ";
    }
    Scenario s;
    s.body = [bursts, expected] {
        const Pty p = open_pty(25);
        if (p.slave < 0 || !attach_on(p)) return report("skipped", 1);
        std::string got;
        for (const Burst& b : bursts) {
            check("bytes typed on the terminal", write(p.master, b.typed.data(), b.typed.size()),
                  static_cast<ssize_t>(b.typed.size()));
            for (int i = 0; i < b.words; ++i) {
                pc::Regs r;
                r.ax.set_h(0x00);
                pc::intr(0x16, r);
                got += hex(r.ax.x) + " ";
            }
        }
        check("key words", got, expected);
        // Ctrl-C is the PC's Ctrl-Break, not a key: it waits for a break handler.
        check("Ctrl-Break pending", pc::machine().keyboard().break_pending, true);
    };
    const auto o = run(s);
    if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(o.exit_code, 0);
}

TEST(TtyConsole, ASequenceSplitAcrossReadsIsOneKeyUnlessTheWaitRunsOut) {
    Scenario s;
    s.body = [] {
        const Pty p = open_pty(25);
        if (p.slave < 0 || !attach_on(p)) return report("skipped", 1);
        // Typed, and read by the console: machine time moves on a
        // millisecond at a time until the terminal holds nothing unread.
        const auto type = [&p](const char* bytes) {
            (void)!write(p.master, bytes, std::strlen(bytes));
            int unread = 1;
            for (int ms = 0; ms < 1000 && ioctl(p.slave, FIONREAD, &unread) == 0 && unread > 0; ++ms) pc::delay(1);
            check("read by the console", unread, 0);
        };
        const auto key = [] {
            pc::Regs r;
            r.ax.set_h(0x01);
            pc::intr(0x16, r);
            if (r.flags & pc::flag::zero) return std::string("none");
            r.ax.set_h(0x00);
            pc::intr(0x16, r);
            return hex(r.ax.x);
        };
        // Ctrl-Left in two reads, at once one after the other: one key.
        type("\x1b[1;5");
        type("D");
        pc::delay(100);
        check("a sequence split within the wait", key(), "7300");
        check("and nothing else", key(), "none");
        // The same with the rest 100 ms late: the start was dropped when the
        // wait ran out, and the late byte is a key of its own.
        type("\x1b[1;5");
        pc::delay(100);
        type("D");
        pc::delay(100);
        check("the late byte", key(), "2044");
        check("and nothing before it", key(), "none");
    };
    const auto o = run(s);
    if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
}

TEST(TtyConsole, KeysBeyondWhatTheKeyboardBufferHoldsAreLostWithABeep) {
    Scenario s;
    s.body = [] {
        const Pty p = open_pty(25);
        if (p.slave < 0 || !attach_on(p)) return report("skipped", 1);
        const auto type = [&p](const std::string& bytes) {
            check("typed", write(p.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            pc::delay(100);  // read by the console, while nothing takes a key
        };
        const auto waiting = [] {
            std::string keys;
            for (;;) {
                pc::Regs r;
                r.ax.set_h(0x01);
                pc::intr(0x16, r);
                if (r.flags & pc::flag::zero) return keys;
                r.ax.set_h(0x00);
                pc::intr(0x16, r);
                keys += static_cast<char>(r.ax.l());
            }
        };
        // Twenty keys while the program takes none, and Ctrl-C (the PC's
        // Ctrl-Break), which needs no room in the buffer: the first fifteen
        // wait, each of the other five beeps on the sysop's terminal.
        type("abcdefghijklmnopqrst\x03");
        check("Ctrl-Break pending", pc::machine().keyboard().break_pending, true);
        check("bells rung", pc::machine().screen().bells, 5);
        check("the terminal's bell", read_available(p.master).find('\a') != std::string::npos, true);
        check("keys waiting", waiting(), "abcdefghijklmno");
        // Taken, the buffer has room again.
        type("uv");
        check("keys typed after", waiting(), "uv");
        check("no more bells", pc::machine().screen().bells, 5);
    };
    const auto o = run(s);
    if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(o.caller, "");  // the caller hears no beep
}

namespace {

uint32_t unicode_of(uint8_t ch) {
    if (ch == 0x00) return ' ';
    if (ch == 0x01) return 0x263A;
    if (ch == 0x03) return 0x2665;
    if (ch == 0x7F) return 0x2302;
    return cp437_unicode(ch);
}

// The PC attribute that a vterm cell's colours stand for.
int pc_attr(const VTermScreenCell& cell) {
    static const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : 7;
    const int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : 0;
    int attr = ansi_to_pc[fg & 7] | (fg >= 8 ? 0x08 : 0) | (ansi_to_pc[bg & 7] << 4);
    if (cell.attrs.blink) attr |= 0x80;
    return attr;
}

// Cells of the PC screen that vterm shows otherwise, and the first of them.
std::string compare_with(VTerm* vt, int& mismatches) {
    const pc::Screen& screen = pc::machine().screen();
    VTermScreen* vs = vterm_obtain_screen(vt);
    std::string first;
    mismatches = 0;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(vs, VTermPos{row, col}, &cell);
            const pc::Cell c = screen.at(row, col);
            if (cell.chars[0] == unicode_of(c.ch) && pc_attr(cell) == c.attr) continue;
            if (mismatches++ == 0)
                first = std::to_string(row) + "," + std::to_string(col) + " U+" + std::to_string(cell.chars[0]) +
                        " attr " + std::to_string(pc_attr(cell));
        }
    }
    return first;
}

}  // namespace

TEST(TtyConsole, ScreenDrawnOnTheTerminalReadsBackCellForCell) {
    Scenario s;
    s.body = [] {
        const Pty p = open_pty(30);
        termios before{};
        tcgetattr(p.slave, &before);
        pc::Device* console = p.slave < 0 ? nullptr : attach_on(p);
        if (!console) return report("skipped", 1);
        termios during{};
        tcgetattr(p.slave, &during);
        check("terminal in raw mode", (during.c_lflag & (ICANON | ECHO | ISIG)) == 0, true);

        VTerm* vt = vterm_new(30, 80);
        vterm_set_utf8(vt, 1);
        vterm_screen_reset(vterm_obtain_screen(vt), 1);
        const auto feed = [&](const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); };

        const uint8_t glyphs[] = {0x01, 0x03, 0x7F, 0xB0, 0xC9, 0xCD, 0x82, 0xE1, 0xFE, 0x00};
        const uint8_t attrs[] = {0x07, 0x0C, 0x1E, 0x70, 0x8E, 0x4F, 0x02, 0x0A, 0xF0, 0x17};
        for (int i = 0; i < 10; ++i) {
            set_cursor(2 + i, 3 * i);
            pc::Regs r;
            r.ax.set_h(0x09);
            r.ax.set_l(glyphs[i]);
            r.bx.set_l(attrs[i]);
            r.cx.x = 20;
            pc::intr(0x10, r);
        }
        set_cursor(20, 0);
        set_text_attr(0x1B);
        local_puts("Bright cyan on blue");
        pc::delay(100);
        const std::string first = read_available(p.master);
        feed(first);
        int mismatches = 0;
        std::string differs = compare_with(vt, mismatches);
        check("cells shown otherwise in the first frame, first " + differs, mismatches, 0);

        // A small change redraws only what changed.
        set_cursor(20, 0);
        local_puts("Dim");
        bios(0x0E, '\a');
        pc::delay(100);
        const std::string second = read_available(p.master);
        feed(second);
        check_between("bytes of the second frame", second.size(), size_t{0}, size_t{199});
        check("bells", std::count(second.begin(), second.end(), '\a'), 1);
        differs = compare_with(vt, mismatches);
        check("cells shown otherwise in the second frame, first " + differs, mismatches, 0);

        // The process ends: last frame, terminal modes back, cursor below.
        console->shutdown();
        feed(read_available(p.master));
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
        check("cursor row at the end: the line below row 20, the last one written", cursor.row, 21);
        check("cursor column at the end", cursor.col, 0);
        termios after{};
        tcgetattr(p.slave, &after);
        check("terminal modes restored",
              after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag &&
                  after.c_cflag == before.c_cflag,
              true);
        check("alternate screen used",
              first.find("\x1b[?1049h") != std::string::npos || first.find("\x1b[?47h") != std::string::npos, false);
        vterm_free(vt);
    };
    const auto o = run(s);
    if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(o.exit_code, 0);
}

TEST(TtyConsole, FramesAreLimitedWhileTheScreenKeepsChanging) {
    Scenario s;
    s.body = [] {
        const Pty p = open_pty(25);
        if (p.slave < 0 || !attach_on(p)) return report("skipped", 1);
        std::string out;
        // One second of machine time with a change every 5 ms.
        for (int i = 0; i < 200; ++i) {
            set_cursor(0, 0);
            bios(0x0E, static_cast<uint8_t>('a' + i % 26));
            pc::delay(5);
            out += read_available(p.master);
        }
        long frames = 0;
        for (size_t at = out.find("\x1b[?25l"); at != std::string::npos; at = out.find("\x1b[?25l", at + 1)) ++frames;
        check_between("frames in a second", frames, 20L, 26L);
    };
    const auto o = run(s);
    if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(o.exit_code, 0);
}

TEST(TtyConsole, TerminalModesComeBackWhenTheProcessIsKilledOrExits) {
    for (int how : {SIGTERM, SIGHUP, SIGQUIT, 0}) {
        SCOPED_TRACE(how ? strsignal(how) : "exit");
        Scenario s;
        s.body = [how] {
            const Pty p = open_pty(25);
            if (p.slave < 0) return report("skipped", 1);
            termios before{};
            tcgetattr(p.slave, &before);
            const pid_t pid = fork();
            if (pid == 0) {
                if (!attach_on(p)) _exit(99);
                // A frame is drawn; what comes after it is drawn only by an
                // end that can still draw (not a signal's default action).
                set_cursor(3, 0);
                local_puts("EARLIER");
                pc::delay(100);
                set_cursor(5, 0);
                local_puts("LAST WORDS");
                if (how) std::raise(how);
                std::exit(3);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            // SIGTERM and SIGHUP only tell the machine to end the call; this
            // child has no machine running, so it goes on to its exit.
            check("signal, or 100 + exit code", WIFSIGNALED(status) ? WTERMSIG(status) : 100 + WEXITSTATUS(status),
                  how == SIGQUIT ? how : 103);
            termios after{};
            tcgetattr(p.slave, &after);
            check("terminal modes restored",
                  after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag,
                  true);
            const std::string out = read_available(p.master);
            check("the last words drawn", out.find("LAST WORDS") != std::string::npos, how != SIGQUIT);
            check("the cursor left below the last row drawn",
                  out.find(how == SIGQUIT ? "\x1b[4;1H\r\n\x1b[J" : "\x1b[6;1H\r\n\x1b[J") != std::string::npos, true);
        };
        const auto o = run(s);
        if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
        EXPECT_EQ(o.exit_code, 0);
    }
}

TEST(TtyConsole, RealProgramInARealTerminalLeavesItsOpenFailureInView) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    // 80x24 is most terminals' default: the message must not scroll away.
    for (int rows : {30, 25, 24}) {
        SCOPED_TRACE(rows);
        Tmux t;
        // The program runs between two stty readings.
        ASSERT_TRUE(t.start("stty -g > before\n" + t.tmux + " wait-for go\n" +
                                "env -u DOORKIT_CONSOLE -u DOORKIT_LINE " + PELMORAX_BINARY + " nosuch.sys\n" +
                                "echo $? > rc\nstty -g > after\n" + t.tmux + " wait-for -S done\n",
                            rows));
        ASSERT_TRUE(t.signal("go"));
        ASSERT_TRUE(t.wait("done")) << "the program did not end";
        // Before the drop file is read the door cannot know that the terminal
        // is the sysop's: it is left alone, and the message comes on
        // standard error, once.
        const auto lines = t.pane();
        ASSERT_GE(lines.size(), 1u);
        EXPECT_EQ(lines[0], "ERROR: Unable to open: nosuch.sys: no such file");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: Unable to open: nosuch.sys: no such file"), 1);
        EXPECT_EQ(file_text(t.dir + "/rc"), "1\n");
        EXPECT_EQ(file_text(t.dir + "/after"), file_text(t.dir + "/before"));
        EXPECT_FALSE(file_text(t.dir + "/before").empty());
    }
}

TEST(TtyConsole, TheExampleDoorsLastFrameStaysInViewWhenItEndsRightAfterDrawingIt) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    // The bundled local call, as a sysop first runs it: the door greets and
    // shows its screen, and once the sysop has answered its last prompt,
    // says goodbye and ends without waiting for anything more.
    for (int rows : {25, 24}) {
        SCOPED_TRACE(rows);
        Tmux t;
        for (const char* name : {"DOOR.SYS", "door/MYDOOR.ANS", "door/MYDOOR.TXT"}) {
            const std::string from = std::string(EXAMPLES_DIR) + "/" + name;
            std::ofstream(t.dir + "/" + from.substr(from.rfind('/') + 1), std::ios::binary) << file_text(from);
        }
        ASSERT_TRUE(t.start(t.tmux + " wait-for go\n" + "env -u DOORKIT_CONSOLE -u DOORKIT_LINE " + EXAMPLE_DOOR_BINARY +
                                " DOOR.SYS\n" + "echo \"exit code $?\"\n" + t.tmux + " wait-for -S done\n",
                            rows));
        ASSERT_TRUE(t.signal("go"));
        const auto shows = [&t](const std::string& text) { return [&t, text] { return t.shows(text); }; };
        ASSERT_TRUE(t.until(shows("(Q)uit?")));
        t.keys("q");
        ASSERT_TRUE(t.until(shows("Back to the board?")));
        t.keys("Enter");
        ASSERT_TRUE(t.wait("done")) << "the door did not end";
        const auto lines = t.pane();
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        const auto row_of = [&lines](const std::string& text) {
            for (size_t r = 0; r < lines.size(); ++r)
                if (lines[r].find(text) != std::string::npos) return static_cast<long>(r);
            return -1L;
        };
        const long hello = row_of("Hello, JOHN! You have 60 minutes"), screen = row_of("MYDOOR says hello in colour."),
                   goodbye = row_of("Back to the board..."), shell = row_of("exit code 0");
        EXPECT_GE(hello, 0) << all;
        EXPECT_GT(screen, hello) << all;
        EXPECT_GT(goodbye, screen) << all;
        // The shell carries on under the door's last words.
        EXPECT_EQ(shell, goodbye + 1) << all;
    }
}

TEST(TtyConsole, RealProgramWithoutADropFileLeavesTheUsageLineUnderItsScreen) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    ASSERT_TRUE(t.start(t.tmux + " wait-for go\n" + "env -u DOORKIT_LINE " + PELMORAX_BINARY +
                            " --console=tty\n" + "echo $? > rc\n" + t.tmux + " wait-for -S done\n",
                        25));
    ASSERT_TRUE(t.signal("go"));
    ASSERT_TRUE(t.wait("done")) << "the program did not end";
    const auto lines = t.pane();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "ERROR: Unable to open:");
    // Written once the console has given the terminal back, below the
    // screen's last words, where the clearing of the screen cannot reach it.
    const std::string usage = "Usage: pelmorax [--SETTING=VALUE]... DROPFILE (see pelmorax --help)";
    const auto at = std::find(lines.begin(), lines.end(), usage);
    EXPECT_NE(at, lines.end()) << lines.size();
    EXPECT_GT(at - lines.begin(), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), usage), 1);
    EXPECT_EQ(file_text(t.dir + "/rc"), "1\n");
}

namespace {

// The caller's end of a TCP line the door connects to.
struct CallerSocket {
    int listener = -1, fd = -1;
    uint16_t port = 0;
    std::string received;

    CallerSocket() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~CallerSocket() {
        if (fd >= 0) close(fd);
        if (listener >= 0) close(listener);
    }
    bool accept_door() {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        fd = accept(listener, nullptr, nullptr);
        return fd >= 0;
    }
    // Reads until `text` has come, at most ten seconds.
    bool until(const std::string& text) {
        while (received.find(text) == std::string::npos)
            if (!fixtures::read_more(fd, received, 10000)) return false;
        return true;
    }
    void send_text(const std::string& text) { (void)!write(fd, text.data(), text.size()); }
};

}  // namespace

TEST(TtyConsole, SysopKeysOnARemoteCallInARealTerminal) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    CallerSocket caller;
    ASSERT_NE(caller.port, 0);
    std::ofstream(t.dir + "/DOOR.SYS", std::ios::binary) << fixtures::door_sys("COM1:");
    std::ofstream(t.dir + "/SAMPLE.TXT", std::ios::binary) << "A SHORT SAMPLE\r\n";
    ASSERT_TRUE(t.start("stty -g > before\n" + t.tmux + " wait-for go\n" +
                            "DOORKIT_CONSOLE=tty COMSPEC=/bin/sh PS1='SHELL> ' DOORKIT_LINE=tcp:127.0.0.1:" +
                            std::to_string(caller.port) + " " + SAMPLEDOOR_BINARY + " DOOR.SYS\n" +
                            "echo $? > rc\nstty -g > after\n" + t.tmux + " wait-for -S done\n",
                        25));
    ASSERT_TRUE(t.signal("go"));
    ASSERT_TRUE(caller.accept_door());
    ASSERT_TRUE(caller.until("Your name? "));
    const auto has = [&t](size_t row, const std::string& text) {
        return [&t, row, text] { return t.row(row).find(text) != std::string::npos; };
    };

    // The caller page of a remote call on the two bottom rows.
    ASSERT_TRUE(t.until(has(24, "ALT-H=Help"))) << t.row(24);
    EXPECT_EQ(t.row(23).substr(0, 23), "7 (19200) JOHN Q SMITH ");
    EXPECT_EQ(t.row(23)[73], ' ');
    EXPECT_EQ(t.row(24).substr(0, 17).substr(8), "  Sec=110");
    EXPECT_EQ(t.row(24).size(), 79u);  // the door's name ends in column 79
    const std::string raw = t.modes();
    EXPECT_NE(raw, file_text(t.dir + "/before"));

    // Alt-H: key list, port status, caller page.
    t.keys("M-h");
    EXPECT_TRUE(t.until(has(23, "Alt ->  N=Next X=DOS H=Com port status"))) << t.row(23);
    EXPECT_TRUE(t.until(has(24, "F5=Shell")));
    t.keys("M-h");
    EXPECT_TRUE(t.until(has(24, "Uart   : 16550A FIFO enabled"))) << t.row(24);
    EXPECT_TRUE(t.until(has(23, "DTE Baud: 38400"))) << t.row(23);
    t.keys("M-h");
    EXPECT_TRUE(t.until(has(24, "ALT-H=Help"))) << t.row(24);

    // F5: the shell gets the terminal in its own modes; the caller's typing
    // waits for the door.
    t.keys("F5");
    EXPECT_TRUE(caller.until("Sysop has exited to DOS, please standby ..."));
    EXPECT_TRUE(t.until([&] { return t.modes() == file_text(t.dir + "/before"); })) << "terminal not lent";
    EXPECT_TRUE(t.until([&] {
        for (const auto& line : t.pane())
            if (line.find("SHELL>") != std::string::npos) return true;
        return false;
    })) << [&] {
        std::string all;
        for (const auto& line : t.pane()) all += line + "\n";
        return all;
    }();
    caller.send_text("JANE\r");
    t.keys("'stty -g > during; exit' Enter");
    EXPECT_TRUE(caller.until("Sysop has returned. Thanks for waiting, JOHN.\r\n"));
    EXPECT_EQ(file_text(t.dir + "/during"), file_text(t.dir + "/before"));
    EXPECT_TRUE(t.until([&] { return t.modes() == raw; })) << "raw mode not back";
    EXPECT_TRUE(caller.until("Hello, JANE"));
    // The whole screen is drawn again: no trace of the shell.
    EXPECT_TRUE(t.until([&] {
        for (const auto& line : t.pane())
            if (line.find("SHELL>") != std::string::npos) return false;
        return t.row(24).find("ALT-H=Help") != std::string::npos;
    })) << t.row(24);

    // F8 ends the call.
    EXPECT_TRUE(caller.until("See it again? "));
    t.keys("F8");
    EXPECT_TRUE(caller.until("\r\n\aSysop has requested your return to the board..."));
    ASSERT_TRUE(t.wait("done")) << "the door did not end";
    EXPECT_EQ(file_text(t.dir + "/rc"), "0\n");
    EXPECT_EQ(file_text(t.dir + "/after"), file_text(t.dir + "/before"));
    EXPECT_EQ(caller.received.find("ALT-H"), std::string::npos);
}

namespace {

// A terminal of 25 rows fed `bytes` (or the lines of tmux's capture, each
// ended by LF alone): each cell as it looks, character, colours and
// brightness, row by row; and its rows as text.
struct Looks {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> rows;
};

Looks looks_of(const std::string& bytes, bool lf_alone = false) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::string fed = bytes;
    if (lf_alone) {
        // The last line's end would scroll the terminal.
        fed.clear();
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != '\n')
                fed += bytes[i];
            else if (i + 1 < bytes.size())
                fed += "\r\n";
    }
    vterm_input_write(vt, fed.data(), fed.size());
    Looks l;
    for (int r = 0; r < 25; ++r) {
        std::vector<std::string> row;
        std::string text;
        for (int c = 0; c < 80; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            vterm_screen_convert_color_to_rgb(screen, &cell.fg);
            vterm_screen_convert_color_to_rgb(screen, &cell.bg);
            const std::string ch = screen_fixture::utf8(cell.chars[0] ? cell.chars[0] : ' ');
            text += ch;
            row.push_back(ch + " " + std::to_string(cell.fg.rgb.red) + "," + std::to_string(cell.fg.rgb.green) + "," +
                          std::to_string(cell.fg.rgb.blue) + "/" + std::to_string(cell.bg.rgb.red) + "," +
                          std::to_string(cell.bg.rgb.green) + "," + std::to_string(cell.bg.rgb.blue) +
                          (cell.attrs.bold ? " bold" : "") + (cell.attrs.blink ? " blink" : ""));
        }
        l.cells.push_back(row);
        l.rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    vterm_free(vt);
    return l;
}

Looks pane_looks(Tmux& t) { return looks_of(output_of(t.tmux + " capture-pane -p -e"), true); }

std::string pane_cursor(Tmux& t) {
    const std::string at = output_of(t.tmux + " display-message -p '#{cursor_y},#{cursor_x}'");
    return at.substr(0, at.find('\n'));
}

}  // namespace

// F5 on the terminal console, and the shell fills the terminal: when it
// returns, the terminal has the door's screen again, cell for cell, as the
// caller's screen stands (the prompt and what the caller typed at it, the
// two messages), the status rows, and the cursor where the caller's is.
TEST(TtyConsole, AfterF5TheTerminalHasTheDoorsScreenAgainCellForCell) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    CallerSocket caller;
    ASSERT_NE(caller.port, 0);
    std::ofstream(t.dir + "/DOOR.SYS", std::ios::binary) << fixtures::door_sys("COM1:");
    std::ofstream(t.dir + "/SAMPLE.TXT", std::ios::binary) << "A SHORT SAMPLE\r\n";
    ASSERT_TRUE(t.start(t.tmux + " wait-for go\n" + "DOORKIT_CONSOLE=tty COMSPEC=/bin/sh PS1='SHELL> ' DOORKIT_LINE=tcp:127.0.0.1:" +
                            std::to_string(caller.port) + " " + SAMPLEDOOR_BINARY + " DOOR.SYS\n" +
                            "echo $? > rc\n" + t.tmux + " wait-for -S done\n",
                        25));
    ASSERT_TRUE(t.signal("go"));
    ASSERT_TRUE(caller.accept_door());
    ASSERT_TRUE(caller.until("Your name? "));
    caller.send_text("Har");
    ASSERT_TRUE(t.until([&] { return t.shows("Your name? Har") && t.row(24).find("ALT-H=Help") != std::string::npos; }));
    const Looks before = pane_looks(t);
    int prompt_row = -1;
    for (int r = 0; r < 23; ++r)
        if (before.rows[static_cast<size_t>(r)].find("Your name? Har") != std::string::npos) prompt_row = r;
    ASSERT_GE(prompt_row, 0);
    ASSERT_LT(prompt_row, 18);

    t.keys("F5");
    ASSERT_TRUE(caller.until("Sysop has exited to DOS, please standby ...\r\n"));
    ASSERT_TRUE(t.until([&] { return t.shows("SHELL>"); }));
    t.keys("'seq 1 60; echo DONE$((1+1))' Enter");
    ASSERT_TRUE(t.until([&] { return t.shows("DONE2"); }));
    t.keys("exit Enter");
    ASSERT_TRUE(caller.until("Sysop has returned. Thanks for waiting, JOHN.\r\n"));
    const int returned_row = prompt_row + 3;
    const std::string cursor = std::to_string(returned_row + 1) + ",0";
    EXPECT_TRUE(t.until([&] {
        return t.row(static_cast<size_t>(returned_row)) == "Sysop has returned. Thanks for waiting, JOHN." &&
               t.row(24).find("ALT-H=Help") != std::string::npos && pane_cursor(t) == cursor;
    })) << pane_cursor(t);
    const Looks after = pane_looks(t);

    // As the caller's screen stands, row for row above the status rows.
    const Looks callers = looks_of(caller.received);
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(after.rows[static_cast<size_t>(r)], callers.rows[static_cast<size_t>(r)]) << "row " << r;
    EXPECT_EQ(after.rows[static_cast<size_t>(prompt_row) + 1], "Sysop has exited to DOS, please standby ...");
    // Every cell as before F5 but the rows the two messages took, and the
    // status line's clock (which may show a new minute).
    int changed = 0;
    std::string first;
    for (size_t r = 0; r < 25; ++r) {
        if (static_cast<int>(r) > prompt_row && static_cast<int>(r) <= returned_row) continue;
        for (size_t c = 0; c < 80; ++c)
            if (!(r == 23 && c >= 60) && after.cells[r][c] != before.cells[r][c] && changed++ == 0)
                first = std::to_string(r) + "," + std::to_string(c) + ": " + after.cells[r][c] + " in place of " +
                        before.cells[r][c];
    }
    EXPECT_EQ(changed, 0) << first;

    // The prompt is still the caller's, with what was typed at it.
    caller.send_text("ry\r");
    EXPECT_TRUE(caller.until("Hello, HARRY"));
    EXPECT_TRUE(caller.until("See it again? "));
    t.keys("F8");
    ASSERT_TRUE(t.wait("done")) << "the door did not end";
    EXPECT_EQ(file_text(t.dir + "/rc"), "0\n");
}

// The board's SIGHUP (the caller hung up) while the sysop is in the shell on
// the terminal console: the shell goes on until the sysop leaves it, and
// the call then ends as a carrier loss.
TEST(TtyConsole, TheBoardsSighupDuringTheShellWaitsForTheShellToReturn) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    CallerSocket caller;
    ASSERT_NE(caller.port, 0);
    std::ofstream(t.dir + "/DOOR.SYS", std::ios::binary) << fixtures::door_sys("COM1:");
    std::ofstream(t.dir + "/SAMPLE.TXT", std::ios::binary) << "A SHORT SAMPLE\r\n";
    ASSERT_TRUE(t.start(t.tmux + " wait-for go\n" +
                            "DOORKIT_CONSOLE=tty DOORKIT_LOG=calls.log COMSPEC=/bin/sh PS1='SHELL> ' "
                            "DOORKIT_LINE=tcp:127.0.0.1:" +
                            std::to_string(caller.port) + " " + SAMPLEDOOR_BINARY + " DOOR.SYS\n" +
                            "echo $? > rc\n" + t.tmux + " wait-for -S done\n",
                        25));
    ASSERT_TRUE(t.signal("go"));
    ASSERT_TRUE(caller.accept_door());
    ASSERT_TRUE(caller.until("Your name? "));
    ASSERT_TRUE(t.until([&] { return t.row(24).find("ALT-H=Help") != std::string::npos; }));
    t.keys("F5");
    ASSERT_TRUE(t.until([&] { return t.shows("SHELL>"); }));
    // The shell's parent is the door. It takes the signal at once; the
    // shell then waits for a line typed after it.
    t.keys("'kill -HUP $PPID; read x; echo alive:$x' Enter");
    t.keys("yes Enter");
    EXPECT_TRUE(t.until([&] { return t.shows("alive:yes"); })) << "the hang-up ended the shell";
    t.keys("exit Enter");
    ASSERT_TRUE(t.wait("done")) << "the door did not end when the shell returned";
    EXPECT_EQ(file_text(t.dir + "/rc"), "0\n");
    const std::string log = file_text(t.dir + "/calls.log");
    EXPECT_NE(log.find("carrier lost"), std::string::npos) << log;
}

TEST(TtyConsole, DosShellRunsItsCommandOnTheSysopsTerminalInItsOwnModes) {
    Scenario s;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
    s.body = [] {
        const Pty p = open_pty(25);
        if (p.slave < 0) return report("skipped", 1);
        const std::string modes = "stty -g < " + std::string(ptsname(p.master));
        const std::string before = output_of(modes);
        if (!attach_on(p)) return report("skipped", 1);
        const std::string door_modes = output_of(modes);
        setenv("COMSPEC", "/bin/sh", 1);
        static char path[] = "DOOR.SYS", none[] = "";
        open_door(path, none, none);
        check("result code", dos_shell("stty -g > during; echo SHELL RAN; exit 3"), 3);
        check("watchdog running again", watchdog_busy, 0);
        check("window back to 23 rows", window_bottom, 22);
        check("the command wrote on the terminal", fixtures::read_available(p.master).find("SHELL RAN") != std::string::npos, true);
        check("the terminal's own modes while it ran", file_text("during"), before);
        check("the door's modes again afterwards", output_of(modes), door_modes);
        check("the door's modes are not the terminal's", door_modes != before, true);
    };
    const auto o = run(s);
    if (o.number("skipped") == 1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_NE(o.row(24).find("ALT-H=Help"), std::string::npos) << o.row(24);
    EXPECT_EQ(o.caller, "");
}

TEST(TtyConsole, CtrlCAtTheTerminalGivesUpTheWaitForACaller) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    std::ofstream(t.dir + "/DOOR.SYS", std::ios::binary) << fixtures::door_sys("COM1:");
    // The pane's shell outlives the Ctrl-C, as an interactive one does.
    ASSERT_TRUE(t.start("trap : INT\nstty -g > before\n" + t.tmux + " wait-for go\n" +
                            "env -u DOORKIT_CONSOLE DOORKIT_LINE=listen:127.0.0.1:0 " + PELMORAX_BINARY + " DOOR.SYS\n" +
                            "echo $? > rc\nstty -g > after\n" + t.tmux + " wait-for -S done\n",
                        25));
    ASSERT_TRUE(t.signal("go"));
    ASSERT_TRUE(t.until([&t] { return t.row(0).find("Waiting for the caller on 127.0.0.1:") == 0; })) << t.row(0);
    t.keys("C-c");
    ASSERT_TRUE(t.wait("done")) << "the door still waits for its caller";
    EXPECT_EQ(file_text(t.dir + "/rc"), "1\n");
    EXPECT_EQ(file_text(t.dir + "/after"), file_text(t.dir + "/before"));
}

TEST(TtyConsole, TheHostsSigtermWhileTheSysopIsInTheShellEndsTheDoor) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    std::ofstream(t.dir + "/DOOR.SYS", std::ios::binary) << fixtures::door_sys("COM0:");
    std::ofstream(t.dir + "/SAMPLE.TXT", std::ios::binary) << "A SHORT SAMPLE\r\n";
    ASSERT_TRUE(t.start("stty -g > before\n" + t.tmux + " wait-for go\n" +
                            "COMSPEC=/bin/sh PS1='SHELL> ' sh -c 'echo $$ > pid; exec env -u DOORKIT_CONSOLE " +
                            SAMPLEDOOR_BINARY + " DOOR.SYS'\n" + "echo $? > rc\nstty -g > after\n" + t.tmux +
                            " wait-for -S done\n",
                        25));
    ASSERT_TRUE(t.signal("go"));
    const auto shows = [&t](const std::string& text) { return [&t, text] { return t.shows(text); }; };
    ASSERT_TRUE(t.until(shows("Your name?")));
    t.keys("F5");
    ASSERT_TRUE(t.until(shows("SHELL>")));
    const pid_t door = std::atoi(file_text(t.dir + "/pid").c_str());
    ASSERT_GT(door, 0);
    kill(door, SIGTERM);
    ASSERT_TRUE(t.wait("done")) << "the door still waits for the shell";
    EXPECT_EQ(file_text(t.dir + "/rc"), "0\n");
    EXPECT_EQ(file_text(t.dir + "/after"), file_text(t.dir + "/before"));
}

namespace {

// Bytes as tmux send-keys -H takes them, which it writes to the pane as they are.
std::string hex_keys(const std::string& bytes) {
    std::string out = "-H";
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, " %02x", c);
        out += b;
    }
    return out;
}

// Bytes the door has not read yet from the terminal the sysop types on.
int unread_input(const std::string& tty) {
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int n = -1;
    if (fd >= 0 && ioctl(fd, FIONREAD, &n) != 0) n = -1;
    if (fd >= 0) close(fd);
    return n;
}

// A CSI with an intermediate or a private marker before each final byte of
// a key, the terminal reports that look like keys, and mouse events: what a
// paste, a program writing to the terminal or an odd terminal's key can put
// on the sysop's keyboard. None of it is a key.
std::string hostile_sequences() {
    std::string out;
    for (char final_byte : std::string("ABCDEFHPQRSZ~")) {
        for (const char* middle : {"%", " ", "1$", "?", ">1", "=", "<", "?1;2%"})
            out += std::string("\x1b[") + middle + final_byte;
    }
    for (const char* s : {"\x1b[24;80R", "\x1b[?24;80R", "\x1b[?1;2c", "\x1b[>0;95;0c", "\x1b[?1;2$y",
                          "\x1b[<0;10;5M", "\x1b[<0;10;5m", "\x1b[200~", "\x1b[201~", "\x1b[99999999999999999999A"})
        out += s;
    return out;
}

}  // namespace

TEST(TtyConsole, NoSequenceFromTheSysopsTerminalEndsTheDoor) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    // The byte string that once crashed both programs in the terminal
    // library: a NUL (Ctrl-Space), a lone C1 CSI, "%P".
    const std::string crash("\0\x9b%P", 4);
    for (const std::string program : {SAMPLEDOOR_BINARY, PELMORAX_BINARY}) {
        SCOPED_TRACE(program);
        Tmux t;
        std::ofstream(t.dir + "/DOOR.SYS", std::ios::binary) << fixtures::door_sys("COM0:");
        std::ofstream(t.dir + "/SAMPLE.TXT", std::ios::binary) << "A SHORT SAMPLE\r\n";
        std::ofstream(t.dir + "/BBS.PEL", std::ios::binary) << "THE ADVERT\r\n";
        ASSERT_TRUE(t.start("stty -g > before\n" + t.tmux + " wait-for go\n" +
                                "sh -c 'echo $$ > pid; exec env -u DOORKIT_CONSOLE -u DOORKIT_LINE " + program +
                                " DOOR.SYS'\necho $? > rc\nstty -g > after\n" + t.tmux + " wait-for -S done\n",
                            25));
        ASSERT_TRUE(t.signal("go"));
        const auto shows = [&t](const std::string& text) { return [&t, text] { return t.shows(text); }; };
        if (program == SAMPLEDOOR_BINARY) {
            // At the name prompt: every hostile sequence, then Alt-H, whose
            // key list shows that everything before it was read and the
            // door goes on.
            ASSERT_TRUE(t.until(shows("Your name?")));
            t.keys(hex_keys(hostile_sequences()));
            t.keys("M-h");
            EXPECT_TRUE(t.until(shows("Alt ->  N=Next X=DOS H=Com port status"))) << t.row(23);
            t.keys("JOHN Enter");
            EXPECT_TRUE(t.until(shows("Hello, JOHN")));
            ASSERT_TRUE(t.until(shows("See it again?")));
            // Ctrl-Space, an extended key, ends the answer; "%P" then waits
            // at the Enter prompt, which only Enter ends.
            t.keys(hex_keys(crash));
            EXPECT_TRUE(t.until(shows("Press (Enter) to continue")));
            t.keys("Enter");
        } else {
            // In the advert's pause: everything, read by the door, then the
            // host's SIGTERM, which the door ends on normally.
            ASSERT_TRUE(t.until(shows("THE ADVERT")));
            t.keys(hex_keys(hostile_sequences() + crash));
            const std::string tty = t.tty();
            EXPECT_TRUE(t.until([&] { return unread_input(tty) == 0; })) << "the door does not read its keys";
            const pid_t door = std::atoi(file_text(t.dir + "/pid").c_str());
            ASSERT_GT(door, 0);
            kill(door, SIGTERM);
        }
        ASSERT_TRUE(t.wait("done")) << "the door did not end";
        EXPECT_EQ(file_text(t.dir + "/rc"), "0\n");
        EXPECT_EQ(file_text(t.dir + "/after"), file_text(t.dir + "/before"));
        EXPECT_FALSE(file_text(t.dir + "/before").empty());
    }
}
