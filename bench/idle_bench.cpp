// What a door costs while it waits, on the real clock: a door in line input
// (polling the keyboard, the receive queue and the clock without pause, as
// the kit's waits do) beside a door in a plain delay (PELMORAX's pause), each
// with a caller connected who types nothing. The counters give the CPU share
// and the wake-ups per second over the window, from /proc/<pid>/schedstat.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/door_child.h"

namespace {

constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr auto kWindow = std::chrono::seconds(3);

[[noreturn]] void door_waits(int fd, bool in_input) {
    bench::boot_door(fd);
    fixtures::open_remote_door();
    while (DUMP_USER == 0) {
        if (in_input)
            get_cmdline();
        else
            pc::delay(12000);
    }
    pc::machine().end_process(0);
}

struct SchedStat {
    double cpu_ns = 0;
    double slices = 0;
};

SchedStat sched_stat(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    SchedStat s;
    double waited = 0;
    f >> s.cpu_ns >> waited >> s.slices;
    return s;
}

void run(benchmark::State& state, bool in_input) {
    for (auto _ : state) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[1]);
            door_waits(fds[0], in_input);
        }
        close(fds[0]);
        std::this_thread::sleep_for(kSettle);
        const SchedStat before = sched_stat(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        const SchedStat after = sched_stat(pid);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        state.counters["cpu_percent"] = 100.0 * (after.cpu_ns - before.cpu_ns) / (s * 1e9);
        state.counters["wakeups_per_s"] = (after.slices - before.slices) / s;
        close(fds[1]);  // the door sees carrier loss and ends
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

void BM_IdleDoor_InInput(benchmark::State& state) { run(state, true); }
void BM_IdleDoor_InDelay(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_IdleDoor_InInput)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_IdleDoor_InDelay)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
