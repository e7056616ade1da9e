// The UART model alone: registers poked through the port bus, the 8259's
// request lines and the simulated clock, with no kit code in between.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/devices/uart.h"
#include "platform/machine.h"
#include "tests/fixtures/caller_line.h"
#include "tests/runner.h"

using scenario::check;
using scenario::check_between;
using scenario::run;
using scenario::Scenario;
using namespace fixtures;

namespace {

enum : uint16_t { RBR = kCom1, IER, IIR, LCR, MCR, LSR, MSR, SCR };
enum : uint16_t { THR = RBR, FCR = IIR };
namespace ier_bit = pc::ier_bit;
namespace iir_bit = pc::iir_bit;
namespace fcr_bit = pc::fcr_bit;
namespace lcr_bit = pc::lcr_bit;
namespace mcr_bit = pc::mcr_bit;
namespace lsr_bit = pc::lsr_bit;
namespace msr_bit = pc::msr_bit;

uint8_t in(uint16_t port) { return pc::inportb(port); }
void out(uint16_t port, uint8_t v) { pc::outportb(port, v); }

// IRQ 4's request bit as the 8259 latched it. The BIOS leaves IRQ 4 masked,
// so the request stays there for the test to see.
bool irq4_requested() { return pc::machine().pic().irr() & 0x10; }

// COM1 with the caller connected and no port log.
Scenario uart(Line line) {
    Scenario s = remote_call(std::move(line));
    s.machine.log_ports = false;
    return s;
}

// When each of the next `n` received bytes could first be read, polling LSR
// as a program waiting on the line does.
std::vector<uint64_t> read_times(size_t n) {
    std::vector<uint64_t> at;
    while (at.size() < n) {
        if (!(in(LSR) & lsr_bit::dr)) continue;
        in(RBR);
        at.push_back(pc::machine().now_ns());
    }
    return at;
}

// The next `n` received bytes, polling LSR.
std::string read_bytes(size_t n) {
    std::string got;
    while (got.size() < n)
        if (in(LSR) & lsr_bit::dr) got += static_cast<char>(in(RBR));
    return got;
}

}  // namespace

TEST(Uart, ThrEmptyInterruptIsAcknowledgedByIirAndRaisedAgainWhenEnabled) {
    Scenario s = uart({.bps = 9600});
    s.body = [] {
        out(MCR, mcr_bit::out2);
        out(IER, ier_bit::thri);
        check("IIR once THR-empty is enabled", in(IIR), iir_bit::id_thri);
        check("IIR read again: the first read acknowledged it", in(IIR), iir_bit::no_int);
        check("IRQ 4 requested", irq4_requested(), true);
        out(IER, 0);
        out(IER, ier_bit::thri);
        check("IIR when enabled again with THR empty", in(IIR), iir_bit::id_thri);
        // The first byte moves on into the shift register at once; the
        // second waits in THR.
        out(THR, 'x');
        out(THR, 'y');
        check("IIR with a byte waiting in THR", in(IIR), iir_bit::no_int);
        check("LSR THRE and TEMT with a byte waiting", in(LSR) & (lsr_bit::thre | lsr_bit::temt), 0);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Uart, Out2GatesTheInterruptLineAndIdentificationFollowsPriority) {
    // Two bytes wait and the modem lines change: received data outranks
    // THR empty, which outranks modem status.
    Scenario s = uart({.fifos = false, .script = {caller_sends(1ms, "ab"), modem_lines(1ms, {.cts = 0})}});
    s.body = [] {
        out(MCR, mcr_bit::rts);
        out(IER, ier_bit::mask);
        pc::delay(5);
        check("IRQ 4 without OUT2", irq4_requested(), false);
        out(MCR, mcr_bit::rts | mcr_bit::out2);
        check("IRQ 4 with OUT2", irq4_requested(), true);
        check("IIR: received data first", in(IIR), iir_bit::id_rdi);
        in(RBR);
        in(RBR);
        check("IIR: then THR empty", in(IIR), iir_bit::id_thri);
        check("IIR: then modem status", in(IIR), iir_bit::id_msi);
        check("MSR: DCD, DSR, and CTS changed (now off)", in(MSR), msr_bit::dcd | msr_bit::dsr | msr_bit::dcts);
        check("IIR: nothing left", in(IIR), iir_bit::no_int);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Uart, FifoReportsTriggerLevelAndCharacterTimeOut) {
    struct Case {
        const char* name;
        bool fifos;
        size_t bytes;
        int iir;
        size_t read;
    };
    const Case cases[] = {
        {"14 bytes reach the trigger", true, 14, iir_bit::fifos | iir_bit::id_rdi, 14},
        {"3 bytes time out", true, 3, iir_bit::fifos | iir_bit::id_cti, 3},
        {"no FIFOs: FCR ignored, one byte is data", false, 3, iir_bit::id_rdi, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = uart({.fifos = c.fifos, .bps = 9600, .script = {caller_sends(10ms, std::string(c.bytes, 'q'))}});
        s.body = [c] {
            out(MCR, mcr_bit::rts);
            out(FCR, fcr_bit::enable | fcr_bit::trigger_14);
            out(IER, ier_bit::rdi);
            pc::delay(100);
            check("IIR", in(IIR), c.iir);
            size_t n = 0;
            while (in(LSR) & lsr_bit::dr) {
                in(RBR);
                ++n;
                if (n == 1) pc::delay(10);  // the line refills a 8250's RBR meanwhile
            }
            check("bytes read", n, c.read);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(Uart, PollingLsrLetsSimulatedTimePassAndTheLineIsPaced) {
    Scenario s = uart({.bps = 2400});
    s.body = [] {
        const uint64_t t0 = pc::machine().now_ns();
        out(THR, 'a');
        out(THR, 'b');
        while (!(in(LSR) & lsr_bit::temt)) {
        }
        // Two characters of ten bits at 2400 bps: 8.33 ms, seen within a
        // few polls' worth of waiting.
        check_between("ns until both are sent", pc::machine().now_ns() - t0, uint64_t{8333332}, uint64_t{8999999});
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "ab");
}

TEST(Uart, AHostLineBurstArrivesAtTheProgrammedRate) {
    // An unpaced line hands over "abcd" together and "e" after a quiet
    // while: the first byte of a burst is there at once, each further one
    // a character time (ten bits at 115200 / divisor bps) after the one
    // before. The divisor as the host left it, and a divisor of 0, give
    // the power-on rate. The host hands bytes over while RTS is up, with
    // the receiver's interrupts off as well as on.
    struct Case {
        const char* name;
        int divisor;  // -1: left as it was
        uint64_t char_ns;
    };
    const Case cases[] = {
        {"divisor as at power-on", -1, 86805},
        {"divisor 12: 9600 bps", 12, 1041666},
        {"divisor 0", 0, 86805},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = uart({.script = {caller_sends(1ms, "abcd"), caller_sends(100ms, "e")}});
        s.body = [c] {
            out(MCR, mcr_bit::rts);
            if (c.divisor >= 0) {
                out(LCR, lcr_bit::dlab | lcr_bit::word_8);
                out(RBR, static_cast<uint8_t>(c.divisor & 0xFF));
                out(IER, static_cast<uint8_t>(c.divisor >> 8));
                out(LCR, lcr_bit::word_8);
            }
            const auto at = read_times(5);
            check("a: at once", at[0], uint64_t{1000000});
            check("b after a", at[1] - at[0], c.char_ns);
            check("c after b", at[2] - at[1], c.char_ns);
            check("d after c", at[3] - at[2], c.char_ns);
            check("e after a quiet line: at once", at[4], uint64_t{100000000});
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }

    // Keys the host hands over one at a time are each there at once, even
    // closer together than a character time.
    Scenario keys = uart({.script = {caller_sends(1ms, "a"), caller_sends(1020us, "b")}});
    keys.body = [] {
        out(MCR, mcr_bit::rts);
        const auto at = read_times(2);
        check("a", at[0], uint64_t{1000000});
        check("b", at[1], uint64_t{1020000});
    };
    EXPECT_EQ(run(keys).exit_code, 0);
}

TEST(Uart, AHostLineKeepsWhatWasTypedWhileRtsIsLow) {
    // The caller types before the software takes the port over: RTS has
    // been low since power-on, so every byte waits in the host. The open
    // raises DTR, RTS and OUT2 first and then reads RBR and resets the FIFOs;
    // the first byte comes a character time after RTS rose, so none is lost,
    // and the rest follow in order. The receiver takes bytes with its
    // interrupts off too; RTS low again holds the next ones in the host.
    struct Case {
        const char* name;
        bool fifos;
        uint32_t bps;  // 0: an unpaced host line
        uint64_t char_ns;
    };
    const Case cases[] = {
        {"16550A, host line", true, 0, 86805},
        {"8250, host line", false, 0, 86805},
        {"16550A at 2400 bps", true, 2400, 4166666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s =
            uart({.fifos = c.fifos, .bps = c.bps, .script = {caller_sends(1ms, "john\r"), caller_sends(300ms, "x")}});
        s.body = [c] {
            pc::delay(50);
            check("LSR with RTS low: nothing received", in(LSR) & lsr_bit::dr, 0);
            const uint64_t rts_rose = pc::machine().now_ns();
            out(MCR, mcr_bit::dtr | mcr_bit::rts | mcr_bit::out2);
            in(MSR);
            out(IER, 0);
            in(RBR);
            in(MSR);
            in(LSR);
            out(FCR, fcr_bit::enable | fcr_bit::trigger_14);
            in(IIR);
            out(IER, ier_bit::rdi | ier_bit::rlsi);
            check("nothing yet", in(LSR) & lsr_bit::dr, 0);
            const uint64_t first = read_times(1)[0];
            check_between("ns from RTS to the first byte", first - rts_rose, c.char_ns, c.char_ns + 1000);
            check("the bytes typed before, in order", read_bytes(4), "ohn\r");
            out(IER, 0);
            out(MCR, mcr_bit::dtr | mcr_bit::out2);
            pc::delay(400);
            check("LSR with RTS low again", in(LSR) & lsr_bit::dr, 0);
            out(MCR, mcr_bit::dtr | mcr_bit::rts | mcr_bit::out2);
            check("the byte kept meanwhile, with IER 0", read_bytes(1), "x");
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(Uart, AHostLinesBurstReachesSoftwareTakingItsInterruptsAtTheirRise) {
    // The host hands a burst over at once; its bytes come a character apart,
    // and software that takes them by the FIFO's interrupt (trigger level 4
    // here) gets them at the interrupt's rise: at the trigger level, or once
    // the burst is over, when the time-out comes at once since the host has
    // no more. The machine waits once for each, never once a byte.
    struct Case {
        const char* name;
        std::string sent;
        std::vector<std::string> taken;  // at each interrupt
        std::vector<uint64_t> chars;     // its time, in characters since RTS rose
        std::vector<uint8_t> ids;        // its identification
    };
    const Case cases[] = {
        {"a key alone", "a", {"a"}, {1}, {iir_bit::id_cti}},
        {"a burst of the trigger level", "abcd", {"abcd"}, {4}, {iir_bit::id_rdi}},
        {"a longer burst, then its end", "abcdefg", {"abcd", "efg"}, {4, 7}, {iir_bit::id_rdi, iir_bit::id_cti}},
    };
    constexpr uint64_t kCharNs = 86805;  // the power-on divisor of 1: 115200 bps
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = uart({.script = {caller_sends(1ms, c.sent)}});
        s.body = [&c] {
            pc::delay(10);
            out(FCR, fcr_bit::enable | fcr_bit::trigger_4);
            out(IER, ier_bit::rdi);
            const uint64_t rts_rose = pc::machine().now_ns();
            const uint64_t waits = pc::machine().waits();
            out(MCR, mcr_bit::dtr | mcr_bit::rts | mcr_bit::out2);
            for (size_t i = 0; i < c.taken.size(); ++i) {
                uint8_t iir = 0;
                while ((iir = in(IIR)) & iir_bit::no_int) pc::halt();
                check("identification", static_cast<uint8_t>(iir & (iir_bit::id_mask | iir_bit::no_int)), c.ids[i]);
                check("ns from RTS", pc::machine().now_ns() - rts_rose, c.chars[i] * kCharNs);
                std::string got;
                while (in(LSR) & lsr_bit::dr) got += static_cast<char>(in(RBR));
                check("bytes", got, c.taken[i]);
            }
            check("waits", pc::machine().waits() - waits, uint64_t{c.taken.size() + 1});
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(Uart, RandomRegisterTrafficNeverBreaksTheMachine) {
    for (const bool fifos : {true, false}) {
        Scenario s = uart({.fifos = fifos, .script = {caller_sends(1ms, std::string(200, 'r'))}});
        s.body = [] {
            std::mt19937 rng(4);
            for (int i = 0; i < 20000; ++i) {
                const auto port = static_cast<uint16_t>(kCom1 + rng() % 8);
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

TEST(Uart, DatasheetFinepoints) {
    // An FCR write without bit 0 turns the FIFOs off and programs nothing
    // else: the trigger level stays and no FIFO is cleared a second time.
    Scenario fcr = uart({.script = {caller_sends(1ms, "abcd")}});
    fcr.body = [] {
        out(MCR, mcr_bit::out2);
        out(FCR, fcr_bit::enable | fcr_bit::trigger_14);  // FIFOs on, trigger 14
        out(IER, ier_bit::rdi);
        pc::delay(5);
        out(FCR, fcr_bit::trigger_4);  // bit 0 clear: FIFOs off (and emptied), trigger bits ignored
        check("IIR: FIFOs off", in(IIR) & iir_bit::fifos, 0);
        check("LSR: the FIFO went with them", in(LSR) & lsr_bit::dr, 0);
        out(FCR, fcr_bit::enable);  // on again, with the trigger bits as they were
        out(MCR, mcr_bit::loop | mcr_bit::out2);  // loop-back
        for (char c : std::string("12345678901234")) out(THR, static_cast<uint8_t>(c));
        pc::delay(5);
        check("IIR: 14 looped-back bytes reach the kept trigger", in(IIR) & (iir_bit::id_mask | iir_bit::no_int), iir_bit::id_rdi);
    };
    EXPECT_EQ(run(fcr).exit_code, 0);

    // LSR bit 7: a break in the receive FIFO, shown until LSR is read with
    // no later error left in the FIFO; the character's own bits show when
    // it reaches the top.
    Scenario brk = uart({.bps = 9600});
    brk.body = [] {
        out(FCR, fcr_bit::enable | fcr_bit::clear_rx | fcr_bit::clear_tx | fcr_bit::trigger_14);
        out(MCR, mcr_bit::loop | mcr_bit::out2);
        out(THR, 'a');
        pc::delay(5);
        out(LCR, lcr_bit::set_break | lcr_bit::word_8);
        out(THR, 'b');
        pc::delay(5);
        out(LCR, lcr_bit::word_8);
        check("LSR with 'a' on top and a break behind it", in(LSR) & ~lsr_bit::thre & ~lsr_bit::temt, lsr_bit::fifo_error | lsr_bit::dr);
        check("RBR", in(RBR), 'a');
        check("LSR with the break on top", in(LSR) & ~lsr_bit::thre & ~lsr_bit::temt, lsr_bit::fifo_error | lsr_bit::bi | lsr_bit::fe | lsr_bit::dr);
        check("LSR read once more", in(LSR) & ~lsr_bit::thre & ~lsr_bit::temt, lsr_bit::dr);
        check("RBR of a break", in(RBR), 0);
    };
    EXPECT_EQ(run(brk).exit_code, 0);

    // The 8250's THR is a latch: a second byte before the first has moved
    // on replaces it.
    Scenario latch = uart({.fifos = false, .bps = 1200});
    latch.body = [] {
        out(MCR, mcr_bit::loop | mcr_bit::out2);
        out(THR, '1');  // straight on into the shift register
        out(THR, '2');
        out(THR, '3');  // replaces '2' in THR
        pc::delay(10);
        check("first", in(RBR), '1');
        pc::delay(10);
        check("second", in(RBR), '3');
        check("nothing more", in(LSR) & lsr_bit::dr, 0);
    };
    EXPECT_EQ(run(latch).exit_code, 0);
}

TEST(Uart, WhatTheTransmitFifoHoldsReachesTheLineWholeAndInOrder) {
    // Loop-back leaves the transmit FIFO part way round its ring; a full
    // FIFO written after it, and then a few bytes more, reach the caller
    // whole and in order however they lie in the ring.
    Scenario s = uart({});
    s.body = [] {
        out(FCR, fcr_bit::enable | fcr_bit::clear_rx | fcr_bit::clear_tx);
        out(MCR, mcr_bit::loop | mcr_bit::out2);
        for (char c : std::string("lmnopqrst")) out(THR, static_cast<uint8_t>(c));
        pc::delay(5);
        check("looped back", read_bytes(9), std::string("lmnopqrst"));
        out(MCR, mcr_bit::dtr | mcr_bit::rts | mcr_bit::out2);
        pc::disable();  // no pass while the FIFO fills, as in an interrupt handler
        for (char c : std::string("ABCDEFGHIJKLMNOP")) out(THR, static_cast<uint8_t>(c));
        pc::enable();
        pc::delay(5);
        for (char c : std::string("abc")) out(THR, static_cast<uint8_t>(c));
        pc::delay(5);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "ABCDEFGHIJKLMNOPabc");
}

TEST(Uart, ResetPutsEveryRegisterBackToPowerOn) {
    Scenario s = uart({.bps = 2400, .script = {caller_sends(0ms, "a"), modem_lines(2ms, {.cts = 0})}});
    s.body = [] {
        const auto read_divisor = [] {
            out(LCR, lcr_bit::dlab | lcr_bit::word_8);
            const int d = in(RBR) | in(IER) << 8;
            out(LCR, lcr_bit::word_8);
            return d;
        };
        const int power_on_divisor = read_divisor();
        out(LCR, lcr_bit::dlab);
        out(RBR, 1);
        out(IER, 0);
        out(LCR, lcr_bit::word_8 | lcr_bit::parity);
        out(FCR, fcr_bit::enable | fcr_bit::trigger_14);
        out(MCR, mcr_bit::out2 | mcr_bit::dtr);
        out(IER, ier_bit::mask);
        out(SCR, 0x5A);
        out(THR, 'x');
        out(THR, 'y');
        pc::delay(5);
        check("IRQ 4 requested before the reset", irq4_requested(), true);
        pc::machine().uart()->reset();
        check("divisor", read_divisor(), power_on_divisor);
        check("IER", in(IER), 0);
        check("IIR", in(IIR), iir_bit::no_int);
        check("LCR", in(LCR), lcr_bit::word_8);
        check("MCR", in(MCR), 0);
        check("LSR: nothing received, nothing to send", in(LSR), lsr_bit::thre | lsr_bit::temt);
        check("MSR: the lines as they are, no change reported", in(MSR), msr_bit::dcd | msr_bit::dsr);
        check("SCR", in(SCR), 0);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}
