// The line editor with stacked commands, prompts and More, on a remote call
// opened once from a PCBOARD.SYS (so that every sysop key acts). Each input
// is a call in miniature: the caller page, a few of the kit's input calls,
// the caller's bytes in bursts and the sysop's keys at times of their own
// (the sysop's function keys by their key words, or bytes from the sysop's
// terminal through its key decoder); then the caller hangs up, which ends
// whatever still waits. After every call the line, the word and every
// buffer hold a terminated text within their size.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "kit/doorkit.h"
#include "platform/devices/uart.h"
#include "platform/lines/lines.h"
#include "platform/machine.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_map.h"

namespace {

constexpr uint64_t kNsPerMs = 1000000;
constexpr uint16_t kMaxWaitMs = 3000;  // the last event of a call comes by then
// Long enough after the last event for the watchdog to see the carrier gone.
constexpr uint16_t kHangUpMs = 700;

void require(bool holds) {
    if (!holds) std::abort();
}

class CallerLine final : public fuzz::QueuedLine {
public:
    void send(const uint8_t*, size_t) override {}
    uint8_t modem_status() override {
        return static_cast<uint8_t>(pc::msr_bit::cts | pc::msr_bit::dsr | (carrier_ ? pc::msr_bit::dcd : 0));
    }
    void set_carrier(bool on) {
        carrier_ = on;
        modem_lines_moved();
    }

private:
    bool carrier_ = true;
};

// The sysop's keys worth trying, most of them: the sysop's function keys,
// the editing keys, Ctrl-C and Ctrl-K; else what the terminal's bytes make.
constexpr uint16_t kKeys[] = {0x3F00, 0x4200, 0x4300, 0x2300, 0x2D00, 0x3100, 0x3D00, 0x4100, 0x3E00,
                              0x1C0D, 0x011B, 0x0E08, 0x2E03, 0x250B, 0x1E61, 0x3159, 0x314E, 0x1F53,
                              0x4800, 0x4B00, 0x5300, 0x3920, 0x0300};

CallerLine* open_call() {
    pc::Machine& m = fuzz::machine();
    auto line = std::make_unique<CallerLine>();
    CallerLine* caller = line.get();
    m.uart()->attach_line(std::move(line));
    const std::string dir = fuzz::scratch_path("");
    {
        std::ifstream from(FUZZ_FIXTURES_DIR "/pcboard_sys/newer", std::ios::binary);
        std::ofstream(dir + "PCBOARD.SYS", std::ios::binary) << from.rdbuf();
        std::ofstream screen(dir + "SCREEN.TXT", std::ios::binary);
        for (int i = 1; i <= 30; ++i) screen << "Line " << i << " of the screen\r\n";
        std::ofstream(dir + "SCREEN.ANS", std::ios::binary)
            << "\x1b[2J\x1b[1;33mYellow\r\n\x1b[5;10H\x1b[0mMoved\r\n\tTab\0Nul\r\n";
    }
    // Paths in full: the fuzzer reads and writes its own files relative to
    // the working directory, which must stay as it is.
    static std::string path = dir + "PCBOARD.SYS";
    static char none[] = "";
    open_door(path.data(), none, none);
    return caller;
}

void fresh_call(CallerLine& line, FuzzedDataProvider& in) {
    DUMP_USER = 0;
    carrier_lost = 0;
    timed_out = 0;
    sysop_exit_door = time_expired = 0;
    abort_output = 0;
    cmdline[0] = par[0] = '\0';
    cmdline_parsing = 0;
    graphics = in.ConsumeBool();
    display = in.ConsumeBool() ? 1 : 0;
    page_length = in.ConsumeIntegralInRange<uint8_t>(0, 6);
    min_left = 100;
    time_credit = 0;
    stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
    line.incoming.clear();
    line.set_carrier(true);
    pc::machine().keyboard().reset();
    flush_RQUEUE();
    reset_idle_timer();
}

void check_texts() {
    require(std::memchr(cmdline, 0, sizeof cmdline) != nullptr);
    require(std::memchr(par, 0, sizeof par) != nullptr);
}

void one_call(FuzzedDataProvider& in) {
    const int calls = in.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < calls && !DUMP_USER; ++i) {
        switch (in.ConsumeIntegralInRange(0, 18)) {
            case 0: {
                const auto size = in.ConsumeIntegralInRange<uint16_t>(0, 130);
                const auto buffer = std::make_unique<char[]>(size ? size : 1);
                input(buffer.get(), size);
                if (size) require(std::memchr(buffer.get(), 0, size) != nullptr);
                break;
            }
            case 1: get_cmdline(); break;
            case 2:
                for (int words = 0; words < 64 && get_nextpar(); ++words) require(std::strlen(par) < sizeof par);
                break;
            case 3: get_def("Your name? ", ""); break;
            case 4: get_defn("Which file ", "(NS=nonstop) "); break;
            case 5: get_defen("Command "); break;
            case 6: get_defyn("See it again? ", in.ConsumeBool()); break;
            case 7: force_enter(); break;
            case 8: {
                static const std::string ans = fuzz::scratch_path("SCREEN.ANS"), txt = fuzz::scratch_path("SCREEN.TXT");
                display_file(in.ConsumeBool() ? ans.c_str() : txt.c_str());
                break;
            }
            case 9: nomore(); break;
            case 10: wait_keypress(); break;
            case 11: check_keypress(in.ConsumeIntegral<uint8_t>()); break;
            case 12:
                check_CR();
                check_abort_key();
                inkey();
                break;
            case 13: get_cmdline_raw(in.ConsumeIntegralInRange<int16_t>(0, 10)); break;
            case 14: {
                const std::string keys = in.ConsumeRandomLengthString(6).c_str();  // a set ends at a NUL
                const int16_t key = keys.empty() ? dk_wait_key() : dk_wait_keys(keys.c_str());
                if (key != DK_DROPPED)
                    require(key > 0 && key < 256 && (keys.empty() || keys.find(static_cast<char>(key)) != keys.npos));
                break;
            }
            case 15: {
                const int16_t yes = dk_ask_yn("Go on? ", in.ConsumeBool());
                require(yes == 0 || yes == 1 || yes == DK_DROPPED);
                break;
            }
            case 16: {
                const auto low = in.ConsumeIntegral<int32_t>(), high = in.ConsumeIntegral<int32_t>();
                int32_t n = 0;
                if (dk_ask_number("How many? ", low, high, &n) == 1)
                    require(n >= std::min(low, high) && n <= std::max(low, high));
                break;
            }
            case 17: {
                static const std::string screen = fuzz::scratch_path("SCREEN");
                dk_show_screen(screen.c_str());
                break;
            }
            case 18: {
                // A caller's text brings no colour codes: only its own bytes.
                const std::string text = in.ConsumeRandomLengthString(64);
                require(dk_printf("{yellow}%s{reset}", text.c_str()) == static_cast<int>(std::strlen(text.c_str())));
                break;
            }
        }
        check_texts();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CallerLine* line = open_call();
    pc::Machine& m = pc::machine();
    FuzzedDataProvider in(data, size);
    fresh_call(*line, in);

    // The caller's bursts and the sysop's keys, each at a time of its own.
    const uint64_t start = m.now_ns();
    uint64_t last = start;
    const int bursts = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < bursts; ++i) {
        const uint64_t at = start + in.ConsumeIntegralInRange<uint16_t>(0, kMaxWaitMs) * kNsPerMs;
        last = std::max(last, at);
        m.scheduler().at(at, [bytes = in.ConsumeRandomLengthString(128)] {
            line->incoming.insert(line->incoming.end(), bytes.begin(), bytes.end());
        });
    }
    const int keys = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < keys; ++i) {
        const uint64_t at = start + in.ConsumeIntegralInRange<uint16_t>(0, kMaxWaitMs) * kNsPerMs;
        last = std::max(last, at);
        const auto pick = in.ConsumeIntegral<uint8_t>();
        std::vector<uint16_t> words;
        if (pick < std::size(kKeys)) {
            words.push_back(kKeys[pick]);
        } else {
            const std::string bytes = in.ConsumeRandomLengthString(16);
            pc::KeyDecoder decoder;
            std::vector<pc::TerminalKey> decoded;
            decoder.push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded);
            decoder.flush(decoded);
            for (const pc::TerminalKey& k : decoded)
                if (const uint16_t w = pc::bios_key_word(k)) words.push_back(w);
        }
        m.scheduler().at(at, [words] {
            for (uint16_t w : words) pc::machine().key_typed(w);
        });
    }
    const uint64_t hang_up = last + kNsPerMs;
    m.scheduler().at(hang_up, [] { line->set_carrier(false); });

    one_call(in);
    // Whatever the call did not wait for still happens before the next one.
    while (m.now_ns() < hang_up + kHangUpMs * kNsPerMs) pc::delay(kHangUpMs);
    return 0;
}
