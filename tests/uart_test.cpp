// The UART model alone: registers poked through the port bus, the 8259's
// request lines and the simulated clock, with no kit code in between.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/machine.h"
#include "tests/runner.h"

using scenario::report;
using scenario::run;
using scenario::Scenario;

namespace {

constexpr uint16_t kBase = 0x3F8;
enum : uint16_t { RBR = kBase, IER, IIR, LCR, MCR, LSR, MSR, SCR };

uint8_t in(uint16_t port) { return pc::inportb(port); }
void out(uint16_t port, uint8_t v) { pc::outportb(port, v); }

// IRQ 4's request bit as the 8259 latched it. The BIOS leaves IRQ 4 masked,
// so the request stays there for the test to see.
long irq4_requested() { return (pc::machine().pic().irr() & 0x10) ? 1 : 0; }

Scenario uart(bool fifos, uint32_t bps, std::vector<pc::LineEvent> script = {}) {
    Scenario s;
    s.machine.sim_line = true;
    s.machine.uart_16550 = fifos;
    s.machine.line_bps = bps;
    s.machine.line_script = std::move(script);
    s.machine.log_ports = false;
    return s;
}

pc::LineEvent sends(uint64_t at_ms, const std::string& bytes) {
    pc::LineEvent e;
    e.at_ns = at_ms * 1000000ull;
    e.bytes = bytes;
    return e;
}

}  // namespace

TEST(Uart, ThrEmptyInterruptIsAcknowledgedByIirAndRaisedAgainWhenEnabled) {
    Scenario s = uart(true, 9600);
    s.body = [] {
        out(MCR, 0x08);
        out(IER, 0x02);
        report("iir_first", in(IIR));
        report("iir_second", in(IIR));  // the first read acknowledged it
        report("irq_on_enable", irq4_requested());
        out(IER, 0x00);
        out(IER, 0x02);  // enabling it again with THR empty raises it again
        report("iir_reenabled", in(IIR));
        // The first byte moves on into the shift register at once; the
        // second waits in THR.
        out(RBR, 'x');
        out(RBR, 'y');
        report("iir_after_write", in(IIR));
        report("lsr_after_write", in(LSR));
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("iir_first"), 0x02);
    EXPECT_EQ(o.number("iir_second"), 0x01);
    EXPECT_EQ(o.number("irq_on_enable"), 1);
    EXPECT_EQ(o.number("iir_reenabled"), 0x02);
    EXPECT_EQ(o.number("iir_after_write"), 0x01);
    EXPECT_EQ(o.number("lsr_after_write") & 0x60, 0);
}

TEST(Uart, Out2GatesTheInterruptLineAndIdentificationFollowsPriority) {
    // Two bytes wait and the modem lines change: received data outranks
    // THR empty, which outranks modem status.
    pc::LineEvent drop;
    drop.at_ns = 1000000;
    drop.cts = 0;
    Scenario s = uart(false, 0, {sends(1, "ab"), drop});
    s.body = [] {
        out(IER, 0x0F);
        pc::delay(5);
        report("irq_without_out2", irq4_requested());
        out(MCR, 0x08);
        report("irq_with_out2", irq4_requested());
        report("iir_data", in(IIR));
        in(RBR);
        in(RBR);
        report("iir_thr", in(IIR));
        report("iir_modem", in(IIR));
        report("msr", in(MSR));
        report("iir_none", in(IIR));
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("irq_without_out2"), 0);
    EXPECT_EQ(o.number("irq_with_out2"), 1);
    EXPECT_EQ(o.number("iir_data"), 0x04);
    EXPECT_EQ(o.number("iir_thr"), 0x02);
    EXPECT_EQ(o.number("iir_modem"), 0x00);
    EXPECT_EQ(o.number("msr"), 0xA1);  // DCD, DSR, and CTS changed (now off)
    EXPECT_EQ(o.number("iir_none"), 0x01);
}

TEST(Uart, FifoReportsTriggerLevelAndCharacterTimeOut) {
    struct Case {
        const char* name;
        bool fifos;
        size_t bytes;
        long iir;
    };
    const Case cases[] = {
        {"14 bytes reach the trigger", true, 14, 0xC4},
        {"3 bytes time out", true, 3, 0xCC},
        {"no FIFOs: FCR ignored, one byte is data", false, 3, 0x04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = uart(c.fifos, 9600, {sends(10, std::string(c.bytes, 'q'))});
        s.body = [] {
                out(IIR, 0xC1);
            out(IER, 0x01);
            pc::delay(100);
            report("iir", in(IIR));
            long n = 0;
            while (in(LSR) & 0x01) {
                in(RBR);
                ++n;
                if (n == 1) pc::delay(10);  // the line refills a 8250's RBR meanwhile
            }
            report("read", n);
        };
        const auto o = run(s);
        EXPECT_EQ(o.number("iir"), c.iir);
        EXPECT_EQ(o.number("read"), c.fifos ? static_cast<long>(c.bytes) : 2);
    }
}

TEST(Uart, PollingLsrLetsSimulatedTimePassAndTheLineIsPaced) {
    Scenario s = uart(true, 2400);
    s.body = [] {
        const uint64_t t0 = pc::machine().now_ns();
        out(RBR, 'a');
        out(RBR, 'b');
        while (!(in(LSR) & 0x40)) {
        }
        report("both_sent_after_ns", static_cast<long>(pc::machine().now_ns() - t0));
    };
    const auto o = run(s);
    // Two characters of ten bits at 2400 bps: 8.33 ms, seen within a few
    // polls' worth of waiting.
    EXPECT_GE(o.number("both_sent_after_ns"), 8333332);
    EXPECT_LT(o.number("both_sent_after_ns"), 9000000);
    EXPECT_EQ(o.caller, "ab");
}

TEST(Uart, RandomRegisterTrafficNeverBreaksTheMachine) {
    for (const bool fifos : {true, false}) {
        Scenario s = uart(fifos, 0, {sends(1, std::string(200, 'r'))});
        s.body = [] {
            std::mt19937 rng(4);
            for (int i = 0; i < 20000; ++i) {
                const auto port = static_cast<uint16_t>(kBase + rng() % 8);
                if (rng() % 2)
                    out(port, static_cast<uint8_t>(rng()));
                else
                    in(port);
            }
            out(MCR, 0);  // leave loop-back, if it was on
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
    }
}
