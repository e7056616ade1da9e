// Cost of reading a drop file at open: the whole of it, from the DOS open to
// the last field, for the largest line file the reader takes, a 52-line
// DOOR.SYS, and a PCBOARD.SYS record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"
#include "platform/machine.h"
#include "tests/fixtures/scratch_machine.h"

namespace {

// Creates or replaces the file under the fixtures' scratch directory. A failed open or a short
// write aborts, so no run is timed on a partial file.
std::string write_file(const char* name, const std::string& bytes) {
    const std::string path = fixtures::scratch_dir() + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
    return path;
}

// Undoes one read, so that repeated iterations don't pile up open handles and DOS blocks. Both
// benchmarks call it inside the timed loop, so its cost is part of their figures.
void close_and_release() {
    pc::file_close(dropfile_handle);
    for (void* block : {static_cast<void*>(dropfile_image), static_cast<void*>(dropfile_text),
                        static_cast<void*>(conferences)})
        pc::dos_free(block);
    // The pointers are globals that outlive the iteration; cleared, they no longer name freed
    // blocks.
    dropfile_image = dropfile_text = nullptr;
    conferences = nullptr;
}

void BM_ReadDoorSys52Lines(benchmark::State& state) {
    std::string text;
    for (int i = 1; i <= 52; ++i) text += (i == 1 ? std::string("COM1:") : "LINE " + std::to_string(i)) + "\r\n";
    const std::string path = write_file("DOOR.SYS", text);
    WILDCAT = 0;
    for (auto _ : state) {
        if (read_line_dropfile(path.c_str()) != 0) state.SkipWithError("read failed");
        close_and_release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDoorSys52Lines);

void BM_ReadPcboardSys(benchmark::State& state) {
    std::string record(128, ' ');
    // Each replacement is exactly as long as the span it covers, so later offsets hold and the
    // record stays 128 bytes, the size passed to the reader.
    record.replace(13, 5, "38400").replace(84, 12, "JOHN Q SMITH").replace(112, 5, "04:30");
    const std::string path = write_file("PCBOARD.SYS", record);
    for (auto _ : state) {
        if (read_pcboard_sys(path.c_str(), 128) != 0) state.SkipWithError("read failed");
        close_and_release();
    }
}
BENCHMARK(BM_ReadPcboardSys);

}  // namespace
