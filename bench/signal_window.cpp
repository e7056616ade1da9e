// How early a board's SIGTERM may come and still be heard: doors are
// started one after another, each sent SIGTERM a given time after its exec,
// and counted as they end. A door that holds the signal by then ends
// through its own handler (its exit code); one that does not yet dies by
// the default action, as the board sees it (killed by SIGTERM). The doors
// are the real program on the example remote PCBOARD.SYS with a caller on
// a socketpair who reads nothing, so that each is still there, in its
// twelve-second pause, whenever the signal comes.
//
// Usage: signal_window [--doors=N] [--at=US,US,...] [PROGRAM]. Prints one
// row per delay: microseconds after exec, doors started, doors killed by
// the signal. posix_spawn returns once the child has replaced itself with
// the program, so the delay is counted from the exec.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef PELMORAX_BINARY
#define PELMORAX_BINARY "pelmorax"
#endif
#ifndef EXAMPLES_DIR
#define EXAMPLES_DIR "examples"
#endif

extern char** environ;

namespace {

uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void fail(const char* what) {
    std::perror(what);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    int doors = 200;
    std::vector<long> delays_us = {0, 50, 100, 200, 300, 500, 1000, 2000};
    std::string program = PELMORAX_BINARY;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--doors=", 0) == 0) {
            doors = std::atoi(a.c_str() + 8);
        } else if (a.rfind("--at=", 0) == 0) {
            delays_us.clear();
            std::stringstream list(a.substr(5));
            for (std::string item; std::getline(list, item, ',');) delays_us.push_back(std::atol(item.c_str()));
        } else {
            program = a;
        }
    }
    // The doors run in a directory of their own.
    if (char* whole = realpath(program.c_str(), nullptr)) {
        program = whole;
        free(whole);
    }
    char dir[] = "/tmp/signal-window-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) fail("a working directory");
    {
        std::ifstream record(EXAMPLES_DIR "/remote/PCBOARD.SYS", std::ios::binary);
        if (!record) fail(EXAMPLES_DIR "/remote/PCBOARD.SYS");
        std::ofstream("PCBOARD.SYS", std::ios::binary) << record.rdbuf();
    }
    std::ofstream("BBS.PEL") << "An advertisement\r\n";
    std::ofstream("BBSG.PEL") << "An advertisement\r\n";
    setenv("DOORKIT_CLOCK", "real", 1);
    setenv("DOORKIT_CONSOLE", "none", 1);
    setenv("DOORKIT_LINE", "stdio", 1);
    unsetenv("DOORKIT_LOG");
    char* args[] = {program.data(), const_cast<char*>("PCBOARD.SYS"), nullptr};
    std::printf("%-10s %8s %8s\n", "after exec", "doors", "killed");
    for (const long us : delays_us) {
        int killed = 0;
        for (int n = 0; n < doors; ++n) {
            int line[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) fail("socketpair");
            posix_spawn_file_actions_t streams;
            posix_spawn_file_actions_init(&streams);
            posix_spawn_file_actions_adddup2(&streams, line[0], 0);
            posix_spawn_file_actions_adddup2(&streams, line[0], 1);
            posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            if (posix_spawn(&pid, program.c_str(), &streams, nullptr, args, environ) != 0) fail("posix_spawn");
            posix_spawn_file_actions_destroy(&streams);
            // Asleep meanwhile, so that the door has the CPU this ran on.
            const uint64_t at = now_ns() + static_cast<uint64_t>(us) * 1000;
            const timespec until{static_cast<time_t>(at / 1000000000ull), static_cast<long>(at % 1000000000ull)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
            kill(pid, SIGTERM);
            int status = 0;
            if (waitpid(pid, &status, 0) < 0) fail("waitpid");
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ++killed;
            close(line[0]);
            close(line[1]);
        }
        std::printf("%7ld us %8d %8d\n", us, doors, killed);
    }
    for (const char* f : {"PCBOARD.SYS", "BBS.PEL", "BBSG.PEL"}) unlink(f);
    rmdir(dir);
    return 0;
}
