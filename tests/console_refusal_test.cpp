// doorkit-console run by another user: a console it may not watch is named
// as a refusal, never shown as "No live console", whether the socket's mode,
// the directory's or the door itself turns the user away.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using fixtures::read_more;
using fixtures::SocketPair;
using scenario::Observed;
using scenario::run_binary;
using scenario::Scenario;

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kLimitMs = 10000;

struct Result {
    int code = -1;
    std::string out, err;
};

// doorkit-console `arg`, as uid 65534: its exit code and what it said.
Result as_nobody(const std::string& arg) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(97);
        execl(DOORKIT_CONSOLE_BINARY, "doorkit-console", arg.c_str(), nullptr);
        _exit(98);
    }
    close(out[1]);
    close(err[1]);
    Result r;
    while (read_more(out[0], r.out, kLimitMs)) {
    }
    while (read_more(err[0], r.err, kLimitMs)) {
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(ConsoleRefusal, AnotherUsersViewerIsToldItIsRefusedAndWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    char tmpl[] = "/tmp/doorkit-consoles-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    chmod(dir.c_str(), 0755);  // the sockets' own mode is all that keeps others out
    const std::string socket = dir + "/node7.sock";
    SocketPair line;
    Scenario s;
    s.machine.simulated = false;
    s.machine.log_ports = false;
    s.program = SAMPLEDOOR_BINARY;
    s.files["DOOR.SYS"] = [] {
        std::string text;
        for (const char* l : {"COM1:", "38400", "8", "7", "38400", "Y", "Y", "Y", "Y", "JOHN Q SMITH", "SPRINGFIELD",
                              "555", "555", "PW", "110", "1", "01-01-26", "3600", "60", "NG", "23"})
            text += std::string(l) + "\r\n";
        return text;
    }();
    s.args = {"--line=stdio", "--console=unix:" + dir + "/node%N.sock", "DOOR.SYS"};
    s.stdin_fd = s.stdout_fd = line.door;

    const std::string door = "the door runs as root (uid 0); only that user and root may attach";
    Result by_mode, by_door, by_directory;
    std::thread board([&] {
        std::string got;
        while (got.find("Your name? ") == std::string::npos && read_more(line.caller, got, kLimitMs)) {
        }
        by_mode = as_nobody(dir);
        chmod(socket.c_str(), 0666);  // the door still asks who the peer is
        by_door = as_nobody(socket);
        chmod(dir.c_str(), 0700);
        by_directory = as_nobody(dir);
        chmod(dir.c_str(), 0755);
        close(line.caller);  // the caller hangs up: the door ends
        line.caller = -1;
    });
    const Observed o = run_binary(s);
    board.join();
    std::system(("rm -rf " + dir).c_str());

    EXPECT_EQ(by_mode.code, 1);
    EXPECT_EQ(by_mode.out, "");
    EXPECT_EQ(by_mode.err, "doorkit-console: " + socket + ": permission denied: " + door + "\n");
    EXPECT_EQ(by_door.code, 1);
    EXPECT_EQ(by_door.err, "doorkit-console: " + socket + ": refused: " + door + "\n");
    EXPECT_EQ(by_directory.code, 1);
    EXPECT_EQ(by_directory.err, "doorkit-console: " + dir +
                                    ": permission denied: the directory belongs to root (uid 0); only that user and "
                                    "root may list its consoles\n");
    // The door heard of the one that got as far as asking.
    EXPECT_NE(o.log.find("refused uid 65534"), std::string::npos) << o.log;
}
