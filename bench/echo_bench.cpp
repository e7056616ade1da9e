// The key-echo round trip of line input over a socket: a byte from the
// caller until its echo comes back, with the door waiting in `input` on the
// real clock, beside `cat` echoing on the same kind of socket. Each
// iteration is one round trip; the counters give the median and the 99th
// percentile in microseconds.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/door_child.h"

namespace {

// Keys after which the caller ends the line, so the buffer never fills.
constexpr int kKeysPerLine = 100;

// The door reads lines until the caller hangs up.
[[noreturn]] void door_echoes(int fd) {
    bench::boot_door(fd);
    fixtures::open_remote_door();
    while (DUMP_USER == 0) get_cmdline();
    pc::machine().end_process(0);
}

[[noreturn]] void cat_echoes(int fd) {
    dup2(fd, 0);
    dup2(fd, 1);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
}

bool read_byte(int fd) {
    char c = 0;
    return read(fd, &c, 1) == 1;
}

void run(benchmark::State& state, bool door) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        if (door) door_echoes(fds[0]);
        cat_echoes(fds[0]);
    }
    close(fds[0]);
    const int fd = fds[1];
    std::vector<double> us;
    int keys = 0;
    bool ok = true;
    for (auto _ : state) {
        if (++keys == kKeysPerLine) {
            keys = 0;
            // The door takes Enter without an echo; cat echoes it.
            if (write(fd, "\r", 1) != 1 || (!door && !read_byte(fd))) ok = false;
        }
        const auto start = std::chrono::steady_clock::now();
        if (write(fd, "a", 1) != 1 || !read_byte(fd)) ok = false;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        us.push_back(s * 1e6);
    }
    close(fd);  // the door sees carrier loss, cat its end of file
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ok) state.SkipWithError("an echo did not come back");
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
}

void BM_KeyEcho_DoorInInput(benchmark::State& state) { run(state, true); }
void BM_KeyEcho_Cat(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_KeyEcho_DoorInInput)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_KeyEcho_Cat)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);
