// Whose terminal is it? A board that gives the door a pseudo-terminal on its
// standard streams may relay it to the caller, while the caller's line is
// another one (a DOOR32.SYS socket handle, a connection back to the board,
// an inherited descriptor) or that very terminal (stdio). Unless told, the
// door must not take such a terminal for the sysop's console: nothing drawn
// on it, no key read from it, its modes left alone, so that a caller's F5
// starts no shell. A sysop who runs a local call by hand gets the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::file_text;
using scenario::run_binary;
using scenario::Scenario;

namespace {

constexpr char kF5[] = "\x1b[15~";

// A command interpreter that only leaves a mark that it ran.
struct MarkingShell {
    std::string dir, path;
    MarkingShell() {
        char tmpl[] = "/tmp/doorkit-shell-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/shell";
        const std::string script = "#!/bin/sh\ntouch " + dir + "/ran\n";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        if (fd >= 0) {
            (void)!write(fd, script.data(), script.size());
            close(fd);
        }
    }
    ~MarkingShell() {
        unlink((dir + "/ran").c_str());
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    bool ran() const { return access((dir + "/ran").c_str(), F_OK) == 0; }
};

enum class Call { door32_handle, tcp_back, fd, stdio, local };

const char* name(Call c) {
    switch (c) {
        case Call::door32_handle: return "a DOOR32.SYS socket handle";
        case Call::tcp_back: return "a tcp: connection back to the board";
        case Call::fd: return "an inherited descriptor";
        case Call::stdio: return "the terminal itself (stdio)";
        case Call::local: return "a local call by hand";
    }
    return "";
}

}  // namespace

TEST(ConsoleOwner, ATerminalTheDoorWasNotToldToUseIsLeftAlone) {
    for (const Call call : {Call::door32_handle, Call::tcp_back, Call::fd, Call::stdio, Call::local}) {
        for (const char* console : {"", "tty"}) {
            SCOPED_TRACE(std::string(name(call)) + (*console ? ", --console=tty" : ", console unset"));
            fixtures::Pty board;
            ASSERT_GE(board.slave, 0);
            MarkingShell shell;
            // Raw, so that the F5 waits whole for whoever reads it, but with
            // the signal keys on, as no console of the door would leave them.
            termios before{};
            tcgetattr(board.slave, &before);
            before.c_lflag |= ISIG;
            tcsetattr(board.slave, TCSANOW, &before);
            // The caller's F5 is waiting on the terminal from the start.
            ASSERT_EQ(write(board.master, kF5, sizeof kF5 - 1), static_cast<ssize_t>(sizeof kF5 - 1));

            fixtures::SocketPair socket_line;
            uint16_t board_port = 0;
            // For a door that connects back: its first connection is the caller's.
            const int board_listener = call == Call::tcp_back ? fixtures::loopback_listener(board_port) : -1;
            Scenario s;
            s.program = SAMPLEDOOR_BINARY;
            s.files["SAMPLE.TXT"] = "A SHORT SAMPLE\r\n";
            s.stdin_fd = s.stdout_fd = board.slave;
            s.env = {{"DOORKIT_CONSOLE", console}, {"COMSPEC", shell.path}, {"DOORKIT_HOST", "3000:HANGUP"}};
            std::string dropfile = "DOOR.SYS";
            s.files["DOOR.SYS"] = fixtures::door_sys(call == Call::local ? "COM0:" : "COM1:");
            switch (call) {
                case Call::door32_handle: {
                    auto lines = fixtures::door32_lines();
                    lines[1] = std::to_string(socket_line.door);
                    dropfile = "DOOR32.SYS";
                    s.files[dropfile] = fixtures::crlf(lines);
                    s.handed_fds = {socket_line.door};
                    break;
                }
                case Call::tcp_back:
                    s.env["DOORKIT_LINE"] = "tcp:127.0.0.1:" + std::to_string(board_port);
                    break;
                case Call::fd:
                    s.env["DOORKIT_LINE"] = "fd:" + std::to_string(socket_line.door);
                    s.handed_fds = {socket_line.door};
                    break;
                case Call::stdio: s.env["DOORKIT_LINE"] = "stdio"; break;
                case Call::local: s.env["DOORKIT_HOST"] = "3000:HUP"; break;
            }
            const int caller = call == Call::tcp_back ? board_listener : call == Call::stdio ? board.master
                                                                                              : socket_line.caller;
            if (call != Call::local && call != Call::stdio) {
                s.env["DOORKIT_PEER"] = std::to_string(caller);
                s.handed_fds.push_back(caller);
                if (caller == socket_line.caller) socket_line.caller = -1;  // closed once handed
            }
            s.args = {dropfile};
            const auto o = run_binary(s);
            if (call == Call::tcp_back) close(board_listener);

            // A sysop's local call by hand, and a console asked for by name
            // on a terminal that is not the caller's, draw and read keys.
            const bool sysops = call == Call::local || (*console && call != Call::stdio);
            const std::string drawn = fixtures::read_available(board.master);
            // The F5 is the sysop's only on the sysop's console.
            EXPECT_EQ(shell.ran(), sysops);
            if (sysops) {
                EXPECT_NE(drawn.find("\x1b[?25l"), std::string::npos) << "no screen drawn";
            } else if (call != Call::stdio) {
                // Not a byte drawn, and the caller's F5 still unread.
                EXPECT_EQ(drawn, "");
                EXPECT_EQ(fixtures::read_available(board.slave), kF5);
            }
            if (call == Call::stdio && *console) {
                EXPECT_NE(o.log.find("DOORKIT_CONSOLE=tty: the terminal is the caller's line"), std::string::npos)
                    << o.log;
            }
            termios after{};
            tcgetattr(board.slave, &after);
            EXPECT_EQ(after.c_lflag, before.c_lflag);
            EXPECT_EQ(after.c_iflag, before.c_iflag);
            EXPECT_EQ(after.c_oflag, before.c_oflag);
        }
    }
}
