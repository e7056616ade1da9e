// The caller's terminal layer both ways (the character set, found or given,
// and the probe with its answers), over a line that keeps what the door
// sends and hands over what the caller sent. The first byte picks the
// setting (cp437, utf8, auto, auto:utf8; with or without the size probe);
// the rest is a script: the caller sends bytes, the UART asks for some, the
// door sends bytes, time moves on, the meeting at open takes its next step.
// The size the layer tells is none or a real one; a CP437 caller whose door
// asked nothing gets the door's bytes and gives the door its own unchanged;
// one who was probed gives the door its bytes in order, less at most the
// three answers (14 bytes each at most), and all of them when it sent no ESC.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "platform/lines/lines.h"
#include "platform/pc_host.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

class PeerLine final : public fuzz::QueuedLine {
public:
    std::string sent;  // what reached the caller

    void send(const uint8_t* data, size_t n) override { sent.append(reinterpret_cast<const char*>(data), n); }
    uint8_t modem_status() override { return pc::msr_bit::dcd | pc::msr_bit::cts | pc::msr_bit::dsr; }
};

size_t take(pc::SerialLine& line, std::string& got, size_t n) {
    uint8_t buf[64];
    const size_t k = line.receive(buf, std::min(n, sizeof buf));
    got.append(reinterpret_cast<const char*>(buf), k);
    return k;
}

// `part` is `whole` with some bytes left out, the rest in order.
bool within(const std::string& part, const std::string& whole) {
    size_t at = 0;
    for (char c : part) {
        while (at < whole.size() && whole[at] != c) ++at;
        if (at++ >= whole.size()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    pc::TerminalWish wish;
    const int setting = in.ConsumeIntegralInRange(0, 3);
    wish.charset = setting == 0   ? pc::TerminalWish::Charset::cp437
                   : setting == 1 ? pc::TerminalWish::Charset::utf8
                                  : pc::TerminalWish::Charset::automatic;
    wish.fallback_utf8 = setting == 3;
    wish.probe_size = in.ConsumeBool();
    auto peer = std::make_unique<PeerLine>();
    PeerLine& p = *peer;
    auto line = pc::make_terminal_line(std::move(peer), wish);
    uint64_t now = 0;
    int step = 0;  // of the meeting: begin, wait, end
    std::string peer_sent, door_sent, got;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0: {
                const std::string bytes = in.ConsumeRandomLengthString(64);
                peer_sent += bytes;
                p.incoming.insert(p.incoming.end(), bytes.begin(), bytes.end());
                break;
            }
            case 1: take(*line, got, in.ConsumeIntegralInRange<size_t>(1, 64)); break;
            case 2: {
                const std::string bytes = in.ConsumeRandomLengthString(64);
                door_sent += bytes;
                line->send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                break;
            }
            case 3:
                now += in.ConsumeIntegralInRange<uint64_t>(0, 500000000);
                line->service(now);
                break;
            case 4:
                if (step < 3) line->meet_terminal(static_cast<pc::TerminalMeeting>(step++), now);
                break;
        }
        pc::CallerTerminal t;
        line->describe(t);
        require(t.rows == 0 || (t.rows >= 2 && t.rows <= 500 && t.cols >= 2 && t.cols <= 500));
    }
    // Every wait over: whatever was held is the caller's.
    now += 10000000000ull;
    line->service(now);
    while (take(*line, got, 64) > 0) {
    }
    const bool asked = p.sent.find("\x1b[6n") != std::string::npos;
    if (setting == 0 && !asked) {
        require(got == peer_sent);
        require(p.sent == door_sent);
    }
    if (setting == 0 && asked) {
        require(within(got, peer_sent) && peer_sent.size() - got.size() <= 3 * 14);
        if (peer_sent.find('\x1b') == std::string::npos) require(got == peer_sent);
    }
    return 0;
}
