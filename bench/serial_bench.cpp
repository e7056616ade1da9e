// Throughput of the serial path: bytes from s_puts through the transmit
// queue, the COM interrupt and the UART to a socket whose reader drains it,
// beside `cat` of the same bytes into the same kind of socket. Each run is a
// fresh process on the real clock (one machine per process), timed from the
// start of the process to the reader's end of file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/door_child.h"

namespace {

constexpr size_t kPiece = 254;  // the largest piece display_file sends
constexpr size_t kPieces = (4u << 20) / kPiece;
constexpr size_t kBytes = kPieces * kPiece;

std::string piece_text() {
    std::string s;
    for (size_t i = 0; i < kPiece; ++i) s += static_cast<char>('!' + i % 90);
    return s;
}

// Shades and box drawing, B0h to DFh: three bytes each for a UTF-8 caller.
std::string box_text() {
    std::string s;
    for (size_t i = 0; i < kPiece; ++i) s += static_cast<char>(0xB0 + i % 48);
    return s;
}
constexpr size_t kUtf8PerBox = 3;

enum class Sender { door, door_utf8, cat };

const std::string& source_file() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/doorkit-serial-bench-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) std::abort();
        const std::string piece = piece_text();
        for (size_t i = 0; i < kPieces; ++i)
            if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
        close(fd);
        return std::string(tmpl);
    }();
    return path;
}

[[noreturn]] void door_sends(int fd, bool utf8) {
    bench::boot_door(fd, utf8 ? "utf8" : "");
    fixtures::open_remote_door(0, 0);
    const std::string piece = utf8 ? box_text() : piece_text();
    for (size_t i = 0; i < kPieces; ++i) s_puts(piece.c_str());
    close_comm();
    pc::machine().end_process(0);
}

[[noreturn]] void cat_sends(int fd) {
    dup2(fd, 1);
    execlp("cat", "cat", source_file().c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// Seconds from the start of the sender to the reader's end of file.
double timed_run(Sender sender, size_t& received) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        if (sender != Sender::cat) door_sends(fds[0], sender == Sender::door_utf8);
        cat_sends(fds[0]);
    }
    close(fds[0]);
    received = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fds[1], buf, sizeof buf);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now();
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(end - start).count();
}

// Bytes processed are the door's (CP437) bytes; a UTF-8 caller receives three
// for each box character.
void run(benchmark::State& state, Sender sender) {
    source_file();
    size_t received = 0;
    for (auto _ : state) state.SetIterationTime(timed_run(sender, received));
    const size_t expected = sender == Sender::door_utf8 ? kBytes * kUtf8PerBox : kBytes;
    if (received != expected) state.SkipWithError(("the reader got " + std::to_string(received) + " bytes").c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_SerialLine_DoorToSocket(benchmark::State& state) { run(state, Sender::door); }
void BM_SerialLine_DoorToUtf8Socket(benchmark::State& state) { run(state, Sender::door_utf8); }
void BM_SerialLine_CatToSocket(benchmark::State& state) { run(state, Sender::cat); }

}  // namespace

BENCHMARK(BM_SerialLine_DoorToSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SerialLine_DoorToUtf8Socket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SerialLine_CatToSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
