// The serial driver on the simulated UART: what it writes to which register
// and when, and the bytes the caller gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "platform/machine.h"
#include "tests/fixtures/caller_line.h"
#include "tests/runner.h"

using scenario::check;
using scenario::run;
using scenario::Scenario;
using namespace fixtures;

namespace {

// The open_comm calls here run with local and port already set, so both are assigned first. It
// must run inside a scenario body, where the simulated machine is present.
void open_com1() {
    local = 0;
    port = 1;
    open_comm(1);
}

// "w1=07": a write of 07h to COM1 + 1; "r21=FC": a read of the 8259 mask.
std::string access_text(const pc::PortAccess& a) {
    // A UART register prints as one hex digit relative to COM1 and any other port as at least two,
    // so the lengths keep them apart: "r4" is the modem control register, "r21" the interrupt
    // mask.
    char buf[16];
    const bool uart = a.port >= kCom1 && a.port < kCom1 + 8;
    std::snprintf(buf, sizeof buf, uart ? "%c%X=%02X" : "%c%02X=%02X", a.write ? 'w' : 'r',
                  uart ? a.port - kCom1 : a.port, a.value);
    return buf;
}

// From inside a body: the port accesses so far, from the `from`th on.
std::vector<std::string> accesses(size_t from = 0, size_t to = SIZE_MAX) {
    // The log keeps growing while the body runs, so the result is a copy as text. The range is
    // half open, and a start at or past the end gives an empty list.
    const auto& log = pc::machine().port_log();
    std::vector<std::string> v;
    for (size_t i = from; i < log.size() && i < to; ++i) v.push_back(access_text(log[i]));
    return v;
}

// Take this before an action and pass it as the start to accesses or writes_to, so that only what
// the action did is compared.
size_t log_size() { return pc::machine().port_log().size(); }

// From inside a body: the writes to `port` from the `from`th access on.
std::vector<std::string> writes_to(uint16_t port, size_t from) {
    const auto& log = pc::machine().port_log();
    std::vector<std::string> v;
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].write && log[i].port == port) v.push_back(access_text(log[i]));
    return v;
}

// THR writes between two reads of IIR: the bytes one interrupt handed over.
size_t largest_burst(const scenario::Observed& o) {
    // A read of IIR restarts the count, and the best count so far survives it. The sequence r2,
    // w0, w0, r2, w0 gives 2; a log without THR writes gives 0.
    size_t best = 0, run_len = 0;
    for (const auto& a : o.ports) {
        if (a.port == kCom1 + 2 && !a.write) run_len = 0;
        if (a.port == kCom1 && a.write) best = std::max(best, ++run_len);
    }
    return best;
}

// Runs from '!' (33) to 'z' (33 + 89 = 122) and then starts again, so the text holds no control
// byte that could pass for XON, XOFF or Ctrl-K, and a lost or swapped byte shows up in a
// comparison.
std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + i % 90);
    return s;
}

}  // namespace

TEST(SerialDriver, OpenTakesThePortOverInOrderAndCloseHandsItBack) {
    for (const bool fifos : {true, false}) {
        SCOPED_TRACE(fifos ? "16550A" : "8250");
        // 0B is DTR (01), RTS (02) and OUT2 (08). B0 in the modem status has carrier (80) set.
        // Writing C1 to register 2 and reading C0 back in the top bits tells a chip with working
        // FIFOs from one without. The mask goes from FC to EC, which clears bit 4 and lets IRQ 4
        // through, and 20 to port 20 is the end-of-interrupt command.
        const std::vector<std::string> at_open = {
            "r4=00", "w4=0B", "r6=B0",                    // raise DTR, RTS, OUT2; test carrier
            "r3=03", "r4=0B", "r21=FC",                   // save LCR, MCR, 8259 mask
            "w1=00", "r0=00", "r6=B0", "r5=60",           // IER off, clear pending state
            "w2=C1", fifos ? "r2=C1" : "r2=01",           // FIFO detection
            "w1=05", "w4=0B", "r21=FC", "w21=EC", "w20=20"};
        // 60 in the line status means that holding and shift registers are both empty, so nothing
        // is cut off when interrupts go off. Line control and modem control then get back the
        // values saved at open.
        std::vector<std::string> at_close = {"r5=60", "w1=00", "r0=00", "w3=03", "w4=0B"};
        // Only a chip found to have FIFOs gets the two writes that end by switching them off.
        if (fifos) at_close.insert(at_close.end(), {"w2=01", "w2=00"});
        // The mask is read afresh and bit 4 set again, EC to FC, so that only IRQ 4 changes.
        at_close.insert(at_close.end(), {"r21=EC", "w21=FC"});
        Scenario s = remote_call({.fifos = fifos});
        s.body = [fifos, at_open, at_close] {
            // Both vectors have to be read before the open, because they are what the hook and the
            // restoration are compared with. 0C is the vector of IRQ 4, 08 that of the timer.
            const pc::Handler timer = pc::getvect(0x08), com = pc::getvect(0x0C);
            open_com1();
            check("accesses at open", accesses(), at_open);
            check("fifo_enabled", fifo_enabled, fifos ? 1 : 0);
            check("COM1's vector hooked", pc::getvect(0x0C) != com, true);
            const size_t opened = log_size();
            close_comm();
            check("accesses at close", accesses(opened), at_close);
            check("vectors restored", pc::getvect(0x08) == timer && pc::getvect(0x0C) == com, true);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(SerialDriver, CloseAfterCarrierLossSkipsTheDrainAndKeepsOnlyDtrAndOut2) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "carrier lost" : "normal close");
        Scenario s = remote_call({.bps = 2400});
        s.body = [lost] {
            // This has to come before the open, which saves the register. OUT1 (04) together with
            // the 0B that the open raises makes 0F, the value a normal close writes back; after a
            // loss only DTR (01) and OUT2 (08) stay, which is 09.
            pc::outportb(kCom1 + pc::uart_reg::mcr, pc::mcr_bit::out1);  // the host left OUT1 set
            open_com1();
            // More than a FIFO-full, so that some is still queued at the close.
            sio_puts("0123456789abcdefghijklmnopqrstuvwxyz");
            // Only the driver's flag is set; the simulated carrier stays up. The close is
            // therefore judged by the flag alone.
            carrier_lost = lost;
            const size_t closing = log_size();
            close_comm();
            const auto mcr = writes_to(kCom1 + 4, closing);
            // The close may write the register more than once, and the last write is the state the
            // host inherits. An empty list gives "", which fails the check instead of reading past
            // the vector.
            check("last MCR write", mcr.empty() ? "" : mcr.back(), lost ? "w4=09" : "w4=0F");
            // A normal close lets every queued byte reach the caller first.
            check("queue emptied", tqueue_len() == 0, !lost);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        // After a loss it is left open how many bytes got out before the close, so the caller's
        // text is compared only for the normal close.
        if (!lost) {
            EXPECT_EQ(o.caller, "0123456789abcdefghijklmnopqrstuvwxyz");
        }
    }
}

TEST(SerialDriver, LocalCallTouchesNoUartOrInterruptControllerRegister) {
    Scenario s = remote_call();
    s.body = [] {
        const pc::Handler timer = pc::getvect(0x08);
        // The port number stays valid on purpose: local alone has to keep the driver away from the
        // hardware.
        local = 1;
        port = 1;
        open_comm(1);
        check("timer hooked", pc::getvect(0x08) != timer, true);
        sio_puts("hello");
        sio_putc('x');
        check("tqueue_room", tqueue_room(), 0);
        force_offhook();
        // Gives the hooked timer time to tick, so that a port access made from its handler would
        // show up in the log too.
        pc::delay(100);
        close_comm();
        check("timer restored", pc::getvect(0x08) == timer, true);
        // Reads the log from its start, which covers the open, the output, the hang-up and the
        // close together.
        check("port accesses", accesses(), std::vector<std::string>{});
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "");
}

TEST(SerialDriver, NoCarrierOrNoPortAtOpenLeavesTheUartAlone) {
    struct Case {
        const char* name;
        int16_t com;
        std::vector<std::string> accesses;
        flag_t lost;
    };
    // 30 in the modem status lacks the carrier bit (80), so the open puts modem control back to 00
    // and marks the caller as lost. A COM number outside the table touches no port and leaves both
    // flags at 0.
    const Case cases[] = {
        {"no carrier drops DTR again", 1, {"r4=00", "w4=0B", "r6=30", "r4=0B", "w4=00"}, 1},
        {"COM number outside the table", 5, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = {modem_lines(0ms, {.dcd = 0, .cts = 1})}});
        s.body = [c] {
            local = 0;
            open_comm(c.com);
            // Output, waiting and closing after a failed open must add nothing to the log, which
            // is compared as a whole below.
            sio_puts("lost");
            pc::delay(2000);
            close_comm();
            check("carrier_lost", carrier_lost, c.lost);
            check("DUMP_USER", DUMP_USER, c.lost);
            check("port_active", port_active, 0);
            check("port accesses", accesses(), c.accesses);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.caller, "");
    }
}

TEST(SerialDriver, TransmitterMovesFifteenBytesPerInterruptWithFifosAndOneWithout) {
    const std::string text = pattern(100);
    for (const bool fifos : {true, false}) {
        SCOPED_TRACE(fifos ? "16550A" : "8250");
        Scenario s = remote_call({.fifos = fifos, .bps = 9600});
        s.body = [text] {
            open_com1();
            const size_t opened = log_size();
            // Queued in one go, so that every interrupt finds plenty to send.
            pc::disable();
            sio_puts(text.c_str());
            pc::enable();
            // At ten bits a byte, 100 bytes take about 104 ms at 9600 bps, so the queue is long
            // empty when the registers are looked at.
            pc::delay(1000);
            // The main line starts the transmitter with IER 7; each interrupt
            // ends by toggling IER through 0 back to the state it chose (3
            // while sending); the queue drained, the transmitter is idle (5).
            const auto ier = writes_to(kCom1 + 1, opened);
            check("IER written at least six times", ier.size() >= 6, true);
            // The slices below take three entries from either end and would run outside a shorter
            // vector.
            if (ier.size() >= 6) {
                check("IER as sending starts", std::vector(ier.begin(), ier.begin() + 3),
                      std::vector<std::string>{"w1=07", "w1=00", "w1=03"});
                check("IER as the queue runs dry", std::vector(ier.end() - 3, ier.end()),
                      std::vector<std::string>{"w1=05", "w1=00", "w1=05"});
            }
            check("IER when idle", pc::inportb(kCom1 + 1), 5);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.caller, text);
        // The 100 bytes leave room for several full loads of 15, so the largest burst shows the
        // limit and not the end of the text.
        EXPECT_EQ(largest_burst(o), fifos ? 15u : 1u);
    }
}

TEST(SerialDriver, CallersXoffHoldsOutputUntilHisNextByte) {
    // The XOFF (13h) is in before the output is queued at about 200 ms. The nine bytes are still
    // waiting at about 1200 ms, and the "q" at 1500 ms releases them before the last look at about
    // 2200 ms.
    Scenario s = remote_call({.bps = 9600, .script = {caller_sends(100ms, "\x13"), caller_sends(1500ms, "q")}});
    s.body = [] {
        open_com1();
        pc::delay(200);
        sio_puts("held back");
        pc::delay(1000);
        check("queued during the hold", tqueue_len(), 9);
        pc::delay(1000);
        check("queued after the caller's next byte", tqueue_len(), 0);
        // r_count gives FFFF, not 0, when nothing is waiting to be read; the read loops in this
        // suite end on that value.
        check("r_count: XOFF and the byte that ended it are consumed", r_count(), 0xFFFF);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "held back");
}

TEST(SerialDriver, ReceiveHoldSendsXoffAt48AheadOfOutputAndXonWhenReadDownTo32) {
    std::string burst;
    for (int i = 0; i < 48; ++i) burst += static_cast<char>('A' + i % 26);
    const std::string output = pattern(200);
    // At 2400 bps the 48 bytes take 200 ms, so the hold begins at about 250 ms. "lost" comes at
    // 400 ms, inside the hold, which lasts until the body starts reading at about 900 ms.
    Scenario s = remote_call({.bps = 2400, .script = {caller_sends(50ms, burst), caller_sends(400ms, "lost")}});
    s.body = [output, burst] {
        open_com1();
        sio_puts(output.c_str());
        pc::delay(900);
        check("r_count", r_count(), 48);
        std::string got;
        while (r_count() > 32) got += static_cast<char>(rqueue_get());
        // Reading 48 down to 32 is what sends XON; the pause gives it time to leave and would let
        // any late input show up before the remaining 32 bytes are read.
        pc::delay(1200);
        while (r_count() != 0xFFFF) got += static_cast<char>(rqueue_get());
        check("bytes read: those sent during the hold are lost", got, burst);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    const auto xoff = o.caller.find('\x13');
    ASSERT_NE(xoff, std::string::npos);
    EXPECT_LT(xoff, 200u - 15);  // well before the output was through
    std::string rest = o.caller;
    rest.erase(xoff, 1);
    // The 200 bytes and the XOFF need about 840 ms, so the output is through before the reading
    // starts at 900 ms and XON comes last.
    EXPECT_EQ(rest, output + "\x11");
}

TEST(SerialDriver, CtrlKDiscardsQueuedOutputAndSetsAbortOutput) {
    Scenario s = remote_call({.bps = 2400, .script = {caller_sends(100ms, "\x0b")}});
    const std::string text = pattern(1000);
    s.body = [text] {
        open_com1();
        sio_puts(text.c_str());
        pc::delay(300);
        check("abort_output", abort_output, 1);
        check("tqueue_len", tqueue_len(), 0);
        check("r_count", r_count(), 0xFFFF);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    // About 24 bytes are out when Ctrl-K arrives at 100 ms, and a FIFO load already in the chip
    // may still follow; the whole text would take over four seconds.
    ASSERT_LT(o.caller.size(), 60u);
    EXPECT_EQ(o.caller, text.substr(0, o.caller.size()));
}

TEST(SerialDriver, LastQueuePlaceIsTakenOnlyByAnEmptyQueue) {
    Scenario s = remote_call(
        {.bps = 115200, .script = {modem_lines(0ms, {.dcd = 1, .cts = 0}), modem_lines(1000ms, {.dcd = 1, .cts = 1})}});
    s.body = [] {
        open_com1();
        check("tqueue_room when empty", tqueue_room(), 4095);
        // CTS is down, so nothing drains: 4095 bytes are kept and the other 905 are dropped
        // without waiting for room.
        for (int i = 0; i < 5000; ++i) sio_putc(static_cast<uint8_t>('a' + i % 26));
        check("tqueue_len", tqueue_len(), 4095);
        check("tqueue_room when full", tqueue_room(), 0);
        // CTS comes up at 1000 ms and 4095 bytes need about 360 ms at 115200 bps, so the queue is
        // empty again when 'Z' goes in.
        pc::delay(2000);
        sio_putc('Z');
        pc::delay(100);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    std::string expected;
    for (int i = 0; i < 4095; ++i) expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(o.caller, expected + "Z");
}

TEST(SerialDriver, LongStringsPauseAtTheQueueEndAndArriveWhole) {
    for (const bool fifos : {true, false}) {
        SCOPED_TRACE(fifos ? "16550A" : "8250");
        // More than twice what the queue holds, so sio_puts has to wait for room where sio_putc
        // drops the byte.
        const std::string text = pattern(10000);
        Scenario s = remote_call({.fifos = fifos, .bps = 38400});
        s.body = [text] {
            open_com1();
            sio_puts(text.c_str());
            sio_puts("END");
            // No delay comes before the close, so the close itself has to wait until the queue is
            // sent.
            close_comm();
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, text + "END");
    }
}

TEST(SerialDriver, ForceOffhookDropsDtrTwoSecondsThenSendsTheHangUpCommand) {
    Scenario s = remote_call({.bps = 2400});
    s.body = [] {
        open_com1();
        const size_t start = log_size();
        force_offhook();
        const auto& log = pc::machine().port_log();
        std::vector<pc::PortAccess> w;  // to MCR and THR
        for (size_t i = start; i < log.size(); ++i)
            if (log[i].write && (log[i].port == kCom1 + 4 || log[i].port == kCom1)) w.push_back(log[i]);
        // Two writes to modem control and the five bytes of "ATH1" with its carriage return.
        check("writes to MCR and THR", w.size(), 7);
        if (w.size() == 7) {
            check("first: DTR, RTS and OUT2 down", access_text(w[0]), "w4=00");
            check("then up again", access_text(w[1]), "w4=0B");
            check("ns with DTR down", w[1].at_ns - w[0].at_ns, 2000000000);
            check("ns before the hang-up command", w[2].at_ns - w[1].at_ns, 1000000000);
        }
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "ATH1\r");
}

TEST(SerialDriver, FlowControlByteFindingAFullQueueOverwritesNothing) {
    // CTS is down, so 4095 bytes wait in the queue when the caller's burst
    // makes the driver send XOFF; then CTS comes up and everything drains.
    Scenario s = remote_call({.bps = 115200,
                              .script = {modem_lines(0ms, {.dcd = 1, .cts = 0}),
                                         caller_sends(500ms, std::string(48, 'k')),
                                         modem_lines(1000ms, {.dcd = 1, .cts = 1})}});
    s.body = [] {
        open_com1();
        for (int i = 0; i < 4095; ++i) sio_putc(static_cast<uint8_t>('a' + i % 26));
        pc::delay(800);
        check("tqueue_room during the hold", tqueue_room(), 0);
        // The queue is full, so this byte is dropped; it is missing from the expected text.
        sio_putc('!');
        // The hold is over before CTS lets anything out.
        pc::delay(100);
        while (r_count() != 0xFFFF) rqueue_get();
        pc::delay(1000);
        close_comm();
        check("tqueue_len after the close", tqueue_len(), 0);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    std::string expected;
    for (int i = 0; i < 4095; ++i) expected += static_cast<char>('a' + i % 26);
    // Without this, an empty result would be indexed below and substr(1) would throw.
    ASSERT_FALSE(o.caller.empty());
    // The XON that replaced the unsent XOFF goes first, ahead of everything
    // queued.
    EXPECT_EQ(o.caller[0], '\x11');
    EXPECT_EQ(o.caller.substr(1), expected);
}

TEST(SerialDriver, FlushDuringAReceiveHoldReleasesIt) {
    Scenario s = remote_call({.script = {caller_sends(100ms, std::string(48, 'k')), caller_sends(500ms, "after")}});
    s.body = [] {
        open_com1();
        pc::delay(300);
        // Bytes arriving during a hold are lost, so "after" at 500 ms can be read only if the
        // flush ended the hold. The caller sees this as the XON following his XOFF.
        flush_RQUEUE();
        pc::delay(500);
        std::string got;
        while (r_count() != 0xFFFF) got += static_cast<char>(rqueue_get());
        check("bytes read", got, "after");
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "\x13\x11");
}

TEST(SerialDriver, ModemCommandsStopOnceTimedOutAndTheShortestWaitIsTenMilliseconds) {
    Scenario s = remote_call({.bps = 2400});
    s.body = [] {
        open_com1();
        const uint64_t t0 = pc::machine().now_ns();
        ck_wait(0);
        check("ns ck_wait(0) waits", pc::machine().now_ns() - t0, 10000000);
        // Set by hand in place of a real timeout. From here on send_modem and direct_putc must
        // send the caller nothing.
        timed_out = 1;
        send_modem("ATH1\r");
        direct_putc('!');
        check("DUMP_USER: direct_putc found the caller timed out", DUMP_USER, 1);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.caller, "");
    EXPECT_EQ(o.row(0), "!");  // but still showed the character locally
}
