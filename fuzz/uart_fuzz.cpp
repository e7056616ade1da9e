// The UART's ports: random reads and writes of its eight registers, changes
// of the modem lines and bytes from the caller, with the machine's clock
// moved on between them by at most a second in all. Four cards: a 16550A
// and an 8250, each on an unpaced host line and on a 2400 bps one. What any
// read shows keeps to the datasheet: IIR names one of its six states with
// the FIFO bits only on a 16550A with FIFOs on, LSR never shows TEMT without
// THRE, IER and MCR read back no bits above their own.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "platform/devices/uart.h"
#include "platform/lines/lines.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

constexpr uint16_t kMaxDelayMs = 1000;  // per input, so that a run stays quick

void require(bool holds) {
    if (!holds) std::abort();
}

class FuzzLine final : public fuzz::QueuedLine {
public:
    void send(const uint8_t*, size_t) override {}
    uint8_t modem_status() override { return lines_; }
    void set_lines(uint8_t lines) {
        lines_ = lines;
        modem_lines_moved();
    }

private:
    uint8_t lines_ = pc::msr_bit::dcd | pc::msr_bit::cts | pc::msr_bit::dsr;
};

struct Card {
    pc::Uart* uart;
    FuzzLine* line;
    uint16_t base;
    bool fifos;
};

Card plug(pc::Machine& m, uint16_t base, bool fifos, uint32_t bps) {
    auto uart = std::make_unique<pc::Uart>(m.bus(), m.pic(), m.clock(), fifos, bps);
    Card c{uart.get(), nullptr, base, fifos};
    uart->plug_in_at(base, -1);
    m.plug(std::move(uart));
    auto line = std::make_unique<FuzzLine>();
    c.line = line.get();
    c.uart->attach_line(std::move(line));
    return c;
}

void check_read(const Card& c, uint16_t offset, bool dlab, uint8_t v) {
    using namespace pc;
    if (offset == uart_reg::iir) {
        const uint8_t id = v & 0x0F;
        require(id == iir_bit::no_int || id == iir_bit::id_rlsi || id == iir_bit::id_rdi || id == iir_bit::id_cti ||
                id == iir_bit::id_thri || id == iir_bit::id_msi);
        require((v & 0x30) == 0);
        require((v & iir_bit::fifos) == 0 || (c.fifos && (v & iir_bit::fifos) == iir_bit::fifos));
        require(c.fifos || (v & iir_bit::timeout) == 0);
    } else if (offset == uart_reg::lsr) {
        require(!(v & lsr_bit::temt) || (v & lsr_bit::thre));
        require(c.fifos || !(v & lsr_bit::fifo_error));
    } else if (offset == uart_reg::ier && !dlab) {
        require((v & ~ier_bit::mask) == 0);
    } else if (offset == uart_reg::mcr) {
        require((v & ~mcr_bit::mask) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::Machine& m = fuzz::machine();
    static Card cards[] = {plug(m, 0x3F8, true, 0), plug(m, 0x2F8, false, 0), plug(m, 0x3E8, true, 2400),
                           plug(m, 0x2E8, false, 2400)};
    FuzzedDataProvider in(data, size);
    const Card& c = cards[in.ConsumeIntegralInRange(0, 3)];
    c.line->incoming.clear();
    c.line->set_lines(pc::msr_bit::dcd | pc::msr_bit::cts | pc::msr_bit::dsr);
    c.uart->reset();
    pc::outportb(pc::pic_port::mask, 0xFF);
    bool dlab = false;
    uint16_t delayed_ms = 0;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0: {
                const auto offset = in.ConsumeIntegralInRange<uint16_t>(0, 7);
                const auto v = in.ConsumeIntegral<uint8_t>();
                pc::outportb(static_cast<uint16_t>(c.base + offset), v);
                if (offset == pc::uart_reg::lcr) dlab = v & pc::lcr_bit::dlab;
                break;
            }
            case 1: {
                const auto offset = in.ConsumeIntegralInRange<uint16_t>(0, 7);
                check_read(c, offset, dlab, pc::inportb(static_cast<uint16_t>(c.base + offset)));
                break;
            }
            case 2: {
                const auto ms = in.ConsumeIntegralInRange<uint16_t>(0, 60);
                if (delayed_ms + ms > kMaxDelayMs) break;
                delayed_ms = static_cast<uint16_t>(delayed_ms + ms);
                pc::delay(ms);
                break;
            }
            case 3: {
                const std::string bytes = in.ConsumeRandomLengthString(32);
                c.line->incoming.insert(c.line->incoming.end(), bytes.begin(), bytes.end());
                break;
            }
            case 4: c.line->set_lines(in.ConsumeIntegral<uint8_t>() & pc::msr_bit::lines); break;
            case 5: pc::outportb(pc::pic_port::mask, in.ConsumeIntegral<uint8_t>()); break;
        }
    }
    pc::outportb(pc::pic_port::mask, 0xFF);
    return 0;
}
