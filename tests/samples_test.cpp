// The sample drop files of examples/, run as the README tries them: the
// remote ones are calls the caller sees, the local one a call nobody needs
// a line for.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using fixtures::read_available;
using fixtures::SocketPair;
using scenario::file_text;
using scenario::run_binary;
using scenario::Scenario;

namespace {

std::string example(const std::string& name) { return file_text(std::string(EXAMPLES_DIR) + "/" + name); }

}  // namespace

TEST(Samples, EachSampleDropFileIsTheCallItSaysItIs) {
    struct Case {
        const char* sample;  // under examples/
        const char* name;    // as the door is given it
        bool remote;
    };
    const Case cases[] = {{"DOOR.SYS", "DOOR.SYS", false},
                          {"remote/DOOR.SYS", "DOOR.SYS", true},
                          {"remote/PCBOARD.SYS", "PCBOARD.SYS", true},
                          {"remote/DOOR32.SYS", "DOOR32.SYS", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string dropfile = example(c.sample);
        ASSERT_FALSE(dropfile.empty());
        SocketPair line;
        Scenario s;
        s.files[c.name] = dropfile;
        s.files["BBS.PEL"] = example("BBS.PEL");
        s.files["BBSG.PEL"] = example("BBSG.PEL");
        s.args = {"--line=stdio", c.name};
        s.stdin_fd = s.stdout_fd = line.door;
        const auto o = run_binary(s);
        EXPECT_EQ(o.exit_code, 0) << o.log << o.screen_text();
        EXPECT_NE(o.screen_text().find("Now - on to the Door...Please Wait"), std::string::npos) << o.screen_text();
        const std::string caller = read_available(line.caller);
        EXPECT_EQ(caller.find("Now - on to the Door...Please Wait") != std::string::npos, c.remote) << caller;
        EXPECT_EQ(caller.find(example("BBSG.PEL").substr(0, 40)) != std::string::npos, c.remote);
    }
}

namespace {

// Reads from `fd` until `stop` has arrived or the writer is gone; a door that
// never writes it fails the test after `limit_ms` instead of hanging it.
std::string read_until(int fd, const std::string& stop, int limit_ms) {
    std::string got;
    while (got.find(stop) == std::string::npos && fixtures::read_more(fd, got, limit_ms)) {
    }
    return got;
}

// The door of the README's "trying the door by hand", in a scratch directory
// with the remote sample call, waiting on a listening telnet line; `said` is
// the first line it writes on standard error.
struct DoorWaitingByHand {
    std::string dir;
    pid_t pid = -1;
    int err = -1;
    std::string said;
    int port = 0;

    DoorWaitingByHand() {
        char tmpl[] = "/tmp/doorkit-by-hand-XXXXXX";
        dir = mkdtemp(tmpl);
        for (const char* name : {"BBS.PEL", "BBSG.PEL"}) std::ofstream(dir + "/" + name, std::ios::binary) << example(name);
        mkdir((dir + "/remote").c_str(), 0755);
        std::ofstream(dir + "/remote/DOOR.SYS", std::ios::binary) << example("remote/DOOR.SYS");
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(99);
            dup2(fds[1], 2);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            setenv("DOORKIT_CLOCK", "sim", 1);
            setenv("DOORKIT_CONSOLE", "none", 1);
            execl(PELMORAX_BINARY, PELMORAX_BINARY, "--line=telnet:listen:127.0.0.1:0", "remote/DOOR.SYS",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        err = fds[0];
        said = read_until(err, "\n", 60000);
        const std::string lead = "Waiting for the caller on 127.0.0.1:";
        if (said.substr(0, lead.size()) == lead) port = std::atoi(said.c_str() + lead.size());
    }
    ~DoorWaitingByHand() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (err >= 0) close(err);
        std::remove((dir + "/remote/DOOR.SYS").c_str());
        rmdir((dir + "/remote").c_str());
        for (const char* name : {"BBS.PEL", "BBSG.PEL"}) std::remove((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }

    // The exit status once the door has ended, at most a minute from now;
    // -1 while it still runs.
    int status_at_end() {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pollfd p{pidfd, POLLIN, 0};
        const bool ended = pidfd >= 0 && poll(&p, 1, 60000) == 1;
        if (pidfd >= 0) close(pidfd);
        int status = -1;
        if (!ended || waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return status;
    }
};

}  // namespace

TEST(Samples, TryingTheDoorByHandSaysWhereItWaitsForTheCaller) {
    DoorWaitingByHand door;
    ASSERT_GT(door.port, 0) << door.said;

    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(door.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string caller = read_until(sock, "Now - on to the Door...Please Wait", 60000);
    close(sock);
    const int status = door.status_at_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(caller.substr(0, 3), "\xff\xfb\x01");  // the door offers to echo
    EXPECT_NE(caller.find("Now - on to the Door...Please Wait"), std::string::npos);
}

TEST(Samples, TheHostOrTheSysopGivesUpTheWaitForACaller) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        DoorWaitingByHand door;
        ASSERT_GT(door.port, 0) << door.said;
        kill(door.pid, sig);
        const int status = door.status_at_end();
        ASSERT_NE(status, -1) << "the door still waits for its caller";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(read_until(door.err, "CARRIER LOST!!\n", 60000),
                  "DOORKIT_LINE=telnet:listen:127.0.0.1:0: the wait for a caller was given up\nCARRIER LOST!!\n");
    }
}
