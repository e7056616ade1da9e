// Cost per character of the output operations on the local screen, headless,
// with the window hooks on the vectors as in a running door and a local call
// (nothing to the serial line): s_puts takes the BIOS path, s_putstd the
// console path through the ANSI driver.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/doorkit.h"
#include "platform/boot.h"

namespace {

void boot_headless() {
    static bool booted = false;
    if (booted) return;
    booted = true;
    pc::MachineConfig config;
    config.console = "none";
    pc::boot(config);
    old_int10 = pc::getvect(0x10);
    old_int21 = pc::getvect(0x21);
    pc::setvect(0x10, int10_hook);
    pc::setvect(0x21, dos_output_hook);
    local = 1;
    display = 1;
    set_text_attr(7);
}

// 78 characters and a line end: lines that scroll the window now and then.
const std::string& plain_line() {
    static const std::string line = std::string(78, 'x') + "\r\n";
    return line;
}

// A line of an ANSI screen: colour changes and text.
const std::string& ansi_line() {
    static const std::string line = [] {
        std::string l;
        for (int i = 0; i < 6; ++i) l += "\x1b[1;3" + std::to_string(1 + i) + "mcoloured ";
        return l + "\x1b[0m\r\n";
    }();
    return line;
}

void run_lines(benchmark::State& state, void (*op)(const char*), const std::string& line) {
    boot_headless();
    for (auto _ : state) op(line.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
    // Seconds per character, shown in ns.
    state.counters["per_char"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(line.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_s_puts_plain(benchmark::State& state) { run_lines(state, s_puts, plain_line()); }
void BM_s_putstd_plain(benchmark::State& state) { run_lines(state, s_putstd, plain_line()); }
void BM_s_putstd_ansi(benchmark::State& state) { run_lines(state, s_putstd, ansi_line()); }

}  // namespace

BENCHMARK(BM_s_puts_plain);
BENCHMARK(BM_s_putstd_plain);
BENCHMARK(BM_s_putstd_ansi);
