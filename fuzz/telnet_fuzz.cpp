// The telnet layer both ways, over a line that keeps what the door sends and
// hands over what the peer sent. The input is a script: the peer sends
// bytes, the UART asks for some, the door sends bytes. Whatever the door
// sends reaches the peer with each IAC doubled and nothing else changed;
// a peer that never sends IAC has its bytes reach the UART as they were,
// but for the NUL after a CR that the network's CR carries.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "platform/lines/lines.h"

namespace {

constexpr uint8_t kIac = 0xFF;

void require(bool holds) {
    if (!holds) std::abort();
}

class PeerLine final : public fuzz::QueuedLine {
public:
    std::string sent;  // what reached the peer

    void send(const uint8_t* data, size_t n) override { sent.append(reinterpret_cast<const char*>(data), n); }
    uint8_t modem_status() override { return pc::msr_bit::dcd | pc::msr_bit::cts | pc::msr_bit::dsr; }
};

std::string escaped(const std::string& data) {
    std::string out;
    for (char c : data) {
        out += c;
        if (static_cast<uint8_t>(c) == kIac) out += c;
    }
    return out;
}

// The peer's bytes as the UART gets them outside binary mode.
std::string without_nul_after_cr(const std::string& data) {
    std::string out;
    bool after_cr = false;
    for (char c : data) {
        if (!(after_cr && c == '\0')) out += c;
        after_cr = c == '\r';
    }
    return out;
}

size_t take(pc::SerialLine& line, std::string& got, size_t n) {
    uint8_t buf[64];
    const size_t k = line.receive(buf, n < sizeof buf ? n : sizeof buf);
    got.append(reinterpret_cast<const char*>(buf), k);
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    auto peer = std::make_unique<PeerLine>();
    PeerLine& p = *peer;
    auto line = pc::make_telnet_line(std::move(peer), in.ConsumeBool());
    line->flush_host();  // the offers go out first
    std::string peer_sent, got;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 2)) {
            case 0: {
                const std::string bytes = in.ConsumeRandomLengthString(64);
                peer_sent += bytes;
                p.incoming.insert(p.incoming.end(), bytes.begin(), bytes.end());
                break;
            }
            case 1: take(*line, got, in.ConsumeIntegralInRange<size_t>(1, 64)); break;
            case 2: {
                const std::string bytes = in.ConsumeRandomLengthString(64);
                const size_t before = p.sent.size();
                line->send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                require(p.sent.compare(before, std::string::npos, escaped(bytes)) == 0);
                break;
            }
        }
    }
    while (take(*line, got, 64) > 0) {
    }
    require(p.incoming.empty());
    if (peer_sent.find(static_cast<char>(kIac)) == std::string::npos) require(got == without_nul_after_cr(peer_sent));
    return 0;
}
