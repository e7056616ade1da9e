// Throughput of display_file: a 1 MB ANSI screen file shown, without paging,
// (a) on a local call, drawn on the headless local screen through the
// console driver, and on a remote call to a socket whose reader drains it,
// (b) with the local mirror off and (c) on, as a door runs. Each run is a
// fresh process on the real clock (one machine per process), timed from its
// start to its end (a) or to the reader's end of file (b, c).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/door_child.h"

namespace {

constexpr size_t kFileBytes = 1u << 20;

// Lines of an ANSI screen: colour changes, text and a tab.
const std::string& screen_file() {
    static const std::string path = [] {
        std::string line;
        for (int i = 0; i < 6; ++i) line += "\x1b[1;3" + std::to_string(1 + i) + "mcoloured\t";
        line += "\x1b[0m\r\n";
        std::string text;
        while (text.size() + line.size() <= kFileBytes) text += line;
        text.resize(kFileBytes, 'x');
        char tmpl[] = "/tmp/doorkit-display-bench-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
        close(fd);
        return std::string(tmpl);
    }();
    return path;
}

[[noreturn]] void door_displays(int line_fd, bool mirrored) {
    bench::boot_door(line_fd);
    static char buffer[2048];
    set_display_buffer(buffer);
    if (line_fd >= 0) {
        fixtures::open_remote_door(0, mirrored ? 1 : 0);
    } else {
        set_text_attr(7);
        // Time enough that the per-piece time check never ends the call.
        min_left = 1000;
        stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
        local = 1;
        display = 1;
        old_int10 = pc::getvect(pc::vector_no::video);
        old_int21 = pc::getvect(pc::vector_no::dos);
        pc::setvect(pc::vector_no::video, int10_hook);
        pc::setvect(pc::vector_no::dos, dos_output_hook);
    }
    page_length = 0;
    display_file(screen_file().c_str());
    if (line_fd >= 0) close_comm();
    pc::machine().end_process(0);
}

// Seconds from the start of the door to its end (local) or to the reader's
// end of file (remote); `received` counts the bytes the reader got.
double timed_run(bool remote, bool mirrored, size_t& received) {
    int fds[2] = {-1, -1};
    if (remote && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (remote) close(fds[1]);
        door_displays(fds[0], mirrored);
    }
    received = 0;
    if (remote) {
        close(fds[0]);
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fds[1], buf, sizeof buf);
            if (n <= 0) break;
            received += static_cast<size_t>(n);
        }
        close(fds[1]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, bool remote, bool mirrored) {
    screen_file();
    size_t received = 0;
    for (auto _ : state) state.SetIterationTime(timed_run(remote, mirrored, received));
    // The caller gets the line end before the file, and the file itself.
    if (remote && received != kFileBytes + 2)
        state.SkipWithError(("the reader got " + std::to_string(received) + " bytes").c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_DisplayFile_LocalScreen(benchmark::State& state) { run(state, false, true); }
void BM_DisplayFile_RemoteToSocket(benchmark::State& state) { run(state, true, false); }
void BM_DisplayFile_RemoteToSocketMirrored(benchmark::State& state) { run(state, true, true); }

}  // namespace

BENCHMARK(BM_DisplayFile_LocalScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DisplayFile_RemoteToSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DisplayFile_RemoteToSocketMirrored)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
