// The serial driver on the simulated UART: what it writes to which register
// and when, and the bytes the caller gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "platform/machine.h"
#include "tests/fixtures/caller_line.h"
#include "tests/runner.h"

using scenario::report;
using scenario::run;
using scenario::Scenario;
using namespace fixtures;

namespace {

void open_com1() {
    local = 0;
    port = 1;
    open_comm(1);
}

// "w1=07": a write of 07h to COM1 + 1; "r21=FC": a read of the 8259 mask.
std::string access_text(const pc::PortAccess& a) {
    char buf[16];
    const bool uart = a.port >= kCom1 && a.port < kCom1 + 8;
    std::snprintf(buf, sizeof buf, uart ? "%c%X=%02X" : "%c%02X=%02X", a.write ? 'w' : 'r',
                  uart ? a.port - kCom1 : a.port, a.value);
    return buf;
}

std::vector<std::string> accesses(const scenario::Observed& o, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<std::string> v;
    for (size_t i = from; i < o.ports.size() && i < to; ++i) v.push_back(access_text(o.ports[i]));
    return v;
}

long log_size() { return static_cast<long>(pc::machine().port_log().size()); }

size_t mark(const scenario::Observed& o, const char* key) { return static_cast<size_t>(o.number(key)); }

// THR writes between two reads of IIR: the bytes one interrupt handed over.
size_t largest_burst(const scenario::Observed& o) {
    size_t best = 0, run_len = 0;
    for (const auto& a : o.ports) {
        if (a.port == kCom1 + 2 && !a.write) run_len = 0;
        if (a.port == kCom1 && a.write) best = std::max(best, ++run_len);
    }
    return best;
}

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + i % 90);
    return s;
}

}  // namespace

TEST(SerialDriver, OpenTakesThePortOverInOrderAndCloseHandsItBack) {
    for (const bool fifos : {true, false}) {
        SCOPED_TRACE(fifos ? "16550A" : "8250");
        Scenario s = remote_call({.fifos = fifos});
        s.body = [] {
            const pc::Handler timer = pc::getvect(0x08), com = pc::getvect(0x0C);
            open_com1();
            report("opened", log_size());
            report("fifo", fifo_enabled);
            report("com_hooked", pc::getvect(0x0C) != com);
            close_comm();
            report("restored", pc::getvect(0x08) == timer && pc::getvect(0x0C) == com);
        };
        const auto o = run(s);
        const std::vector<std::string> open = {
            "r4=00", "w4=0B", "r6=B0",                    // raise DTR, RTS, OUT2; test carrier
            "r3=03", "r4=0B", "r21=FC",                   // save LCR, MCR, 8259 mask
            "w1=00", "r0=00", "r6=B0", "r5=60",           // IER off, clear pending state
            "w2=C1", fifos ? "r2=C1" : "r2=01",           // FIFO detection
            "w1=05", "w4=0B", "r21=FC", "w21=EC", "w20=20"};
        EXPECT_EQ(accesses(o, 0, mark(o, "opened")), open);
        EXPECT_EQ(o.number("fifo"), fifos ? 1 : 0);
        EXPECT_EQ(o.number("com_hooked"), 1);
        std::vector<std::string> close = {"r5=60", "w1=00", "r0=00", "w3=03", "w4=0B"};
        if (fifos) close.insert(close.end(), {"w2=01", "w2=00"});
        close.insert(close.end(), {"r21=EC", "w21=FC"});
        EXPECT_EQ(accesses(o, mark(o, "opened")), close);
        EXPECT_EQ(o.number("restored"), 1);
    }
}

TEST(SerialDriver, CloseAfterCarrierLossSkipsTheDrainAndKeepsOnlyDtrAndOut2) {
    for (const int lost : {0, 1}) {
        SCOPED_TRACE(lost ? "carrier lost" : "normal close");
        Scenario s = remote_call({.bps = 2400});
        s.body = [lost] {
            pc::outportb(kCom1 + 4, 0x04);  // the host left OUT1 set
            open_com1();
            sio_puts("0123456789");
            carrier_lost = static_cast<flag_t>(lost);
            report("closing", log_size());
            close_comm();
            report("left", tqueue_len());
        };
        const auto o = run(s);
        std::string mcr;
        for (size_t i = mark(o, "closing"); i < o.ports.size(); ++i)
            if (o.ports[i].port == kCom1 + 4 && o.ports[i].write) mcr = access_text(o.ports[i]);
        EXPECT_EQ(mcr, lost ? "w4=09" : "w4=0F");
        // A normal close lets every queued byte reach the caller first.
        if (lost) {
            EXPECT_GT(o.number("left"), 0);
        } else {
            EXPECT_EQ(o.number("left"), 0);
            EXPECT_EQ(o.caller, "0123456789");
        }
    }
}

TEST(SerialDriver, LocalCallTouchesNoUartOrInterruptControllerRegister) {
    Scenario s = remote_call();
    s.body = [] {
        const pc::Handler timer = pc::getvect(0x08);
        local = 1;
        port = 1;
        open_comm(1);
        report("hooked", pc::getvect(0x08) != timer);
        sio_puts("hello");
        sio_putc('x');
        report("room", tqueue_room());
        force_offhook();
        pc::delay(100);
        close_comm();
        report("restored", pc::getvect(0x08) == timer);
    };
    const auto o = run(s);
    for (const auto& a : o.ports) ADD_FAILURE() << "touched " << access_text(a);
    EXPECT_EQ(o.caller, "");
    EXPECT_EQ(o.number("hooked"), 1);
    EXPECT_EQ(o.number("room"), 0);
    EXPECT_EQ(o.number("restored"), 1);
}

TEST(SerialDriver, NoCarrierOrNoPortAtOpenLeavesTheUartAlone) {
    struct Case {
        const char* name;
        int16_t com;
        std::vector<std::string> accesses;
        flag_t lost;
    };
    const Case cases[] = {
        {"no carrier drops DTR again", 1, {"r4=00", "w4=0B", "r6=30", "r4=0B", "w4=00"}, 1},
        {"COM number outside the table", 5, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = remote_call({.script = {modem_lines(0ms, {.dcd = 0, .cts = 1})}});
        const int16_t com = c.com;
        s.body = [com] {
            local = 0;
            open_comm(com);
            sio_puts("lost");
            pc::delay(2000);
            close_comm();
            report("lost", carrier_lost);
            report("dump", DUMP_USER);
            report("active", port_active);
        };
        const auto o = run(s);
        EXPECT_EQ(accesses(o), c.accesses);
        EXPECT_EQ(o.number("lost"), c.lost);
        EXPECT_EQ(o.number("dump"), c.lost);
        EXPECT_EQ(o.number("active"), 0);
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
            report("opened", log_size());
            // Queued in one go, so that every interrupt finds plenty to send.
            pc::disable();
            sio_puts(text.c_str());
            pc::enable();
            pc::delay(1000);
            report("idle_ier", pc::inportb(kCom1 + 1));
        };
        const auto o = run(s);
        EXPECT_EQ(o.caller, text);
        EXPECT_EQ(largest_burst(o), fifos ? 15u : 1u);
        // The main line starts the transmitter with IER 7; each interrupt
        // ends by toggling IER through 0 back to the state it chose (3 while
        // sending); the queue drained, the transmitter is idle (5).
        std::vector<std::string> ier;
        for (size_t i = mark(o, "opened"); i < o.ports.size(); ++i)
            if (o.ports[i].port == kCom1 + 1 && o.ports[i].write) ier.push_back(access_text(o.ports[i]));
        ASSERT_GE(ier.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(ier.begin(), ier.begin() + 3),
                  (std::vector<std::string>{"w1=07", "w1=00", "w1=03"}));
        EXPECT_EQ(std::vector<std::string>(ier.end() - 3, ier.end()),
                  (std::vector<std::string>{"w1=05", "w1=00", "w1=05"}));
        EXPECT_EQ(o.number("idle_ier"), 5);
    }
}

TEST(SerialDriver, CallersXoffHoldsOutputUntilHisNextByte) {
    Scenario s = remote_call({.bps = 9600, .script = {caller_sends(100ms, "\x13"), caller_sends(1500ms, "q")}});
    s.body = [] {
        open_com1();
        pc::delay(200);
        sio_puts("held back");
        pc::delay(1000);
        report("queued_during_hold", tqueue_len());
        pc::delay(1000);
        report("queued_after", tqueue_len());
        report("received", r_count());
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("queued_during_hold"), 9);
    EXPECT_EQ(o.number("queued_after"), 0);
    EXPECT_EQ(o.caller, "held back");
    EXPECT_EQ(o.number("received"), 0xFFFF);  // XOFF and the byte that ended it are consumed
}

TEST(SerialDriver, ReceiveHoldSendsXoffAt48AheadOfOutputAndXonWhenReadDownTo32) {
    std::string burst;
    for (int i = 0; i < 48; ++i) burst += static_cast<char>('A' + i % 26);
    const std::string output = pattern(200);
    Scenario s = remote_call({.bps = 2400, .script = {caller_sends(50ms, burst), caller_sends(400ms, "lost")}});
    s.body = [output] {
        open_com1();
        sio_puts(output.c_str());
        pc::delay(900);
        report("waiting", r_count());
        std::string got;
        while (r_count() > 32) got += static_cast<char>(rqueue_get());
        pc::delay(1200);
        while (r_count() != 0xFFFF) got += static_cast<char>(rqueue_get());
        report("got", got);
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("waiting"), 48);
    EXPECT_EQ(o.reports.at("got"), burst);  // the bytes sent during the hold are lost
    const auto xoff = o.caller.find('\x13');
    ASSERT_NE(xoff, std::string::npos);
    EXPECT_LT(xoff, 200u - 15);  // well before the output was through
    std::string rest = o.caller;
    rest.erase(xoff, 1);
    EXPECT_EQ(rest, output + "\x11");
}

TEST(SerialDriver, CtrlKDiscardsQueuedOutputAndSetsAbortOutput) {
    Scenario s = remote_call({.bps = 2400, .script = {caller_sends(100ms, "\x0b")}});
    const std::string text = pattern(1000);
    s.body = [text] {
        open_com1();
        sio_puts(text.c_str());
        pc::delay(300);
        report("abort", abort_output);
        report("queued", tqueue_len());
        report("received", r_count());
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("abort"), 1);
    EXPECT_EQ(o.number("queued"), 0);
    EXPECT_EQ(o.number("received"), 0xFFFF);
    ASSERT_LT(o.caller.size(), 60u);
    EXPECT_EQ(o.caller, text.substr(0, o.caller.size()));
}

TEST(SerialDriver, LastQueuePlaceIsTakenOnlyByAnEmptyQueue) {
    Scenario s = remote_call(
        {.bps = 115200, .script = {modem_lines(0ms, {.dcd = 1, .cts = 0}), modem_lines(1000ms, {.dcd = 1, .cts = 1})}});
    s.body = [] {
        open_com1();
        report("room_empty", tqueue_room());
        for (int i = 0; i < 5000; ++i) sio_putc(static_cast<uint8_t>('a' + i % 26));
        report("queued", tqueue_len());
        report("room_full", tqueue_room());
        pc::delay(2000);
        sio_putc('Z');
        pc::delay(100);
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("room_empty"), 4095);
    EXPECT_EQ(o.number("queued"), 4095);
    EXPECT_EQ(o.number("room_full"), 0);
    std::string expected;
    for (int i = 0; i < 4095; ++i) expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(o.caller, expected + "Z");
}

TEST(SerialDriver, LongStringsPauseAtTheQueueEndAndArriveWhole) {
    for (const bool fifos : {true, false}) {
        SCOPED_TRACE(fifos ? "16550A" : "8250");
        const std::string text = pattern(10000);
        Scenario s = remote_call({.fifos = fifos, .bps = 38400});
        s.body = [text] {
            open_com1();
            sio_puts(text.c_str());
            sio_puts("END");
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
        report("start", log_size());
        force_offhook();
    };
    const auto o = run(s);
    std::vector<std::pair<uint64_t, std::string>> events;
    for (size_t i = mark(o, "start"); i < o.ports.size(); ++i) {
        const auto& a = o.ports[i];
        if (a.write && (a.port == kCom1 + 4 || a.port == kCom1)) events.emplace_back(a.at_ns, access_text(a));
    }
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].second, "w4=00");  // DTR, RTS and OUT2 down
    EXPECT_EQ(events[1].second, "w4=0B");
    EXPECT_EQ(events[1].first - events[0].first, 2000000000u);
    EXPECT_EQ(events[2].first - events[1].first, 1000000000u);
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
        report("room_during_hold", tqueue_room());
        sio_putc('!');
        pc::delay(1000);
        while (r_count() != 0xFFFF) rqueue_get();
        close_comm();
        report("queued", tqueue_len());
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("room_during_hold"), 0);
    EXPECT_EQ(o.number("queued"), 0);
    std::string expected;
    for (int i = 0; i < 4095; ++i) expected += static_cast<char>('a' + i % 26);
    ASSERT_FALSE(o.caller.empty());
    // The hold was over before CTS let anything out, so the XON that
    // replaced the unsent XOFF goes first, ahead of everything queued.
    EXPECT_EQ(o.caller[0], '\x11');
    EXPECT_EQ(o.caller.substr(1), expected);
}

TEST(SerialDriver, FlushDuringAReceiveHoldReleasesIt) {
    Scenario s = remote_call({.script = {caller_sends(100ms, std::string(48, 'k')), caller_sends(500ms, "after")}});
    s.body = [] {
        open_com1();
        pc::delay(300);
        flush_RQUEUE();
        pc::delay(500);
        std::string got;
        while (r_count() != 0xFFFF) got += static_cast<char>(rqueue_get());
        report("got", got);
    };
    const auto o = run(s);
    EXPECT_EQ(o.reports.at("got"), "after");
    EXPECT_EQ(o.caller, "\x13\x11");
}

TEST(SerialDriver, ModemCommandsStopOnceTimedOutAndTheShortestWaitIsTenMilliseconds) {
    Scenario s = remote_call({.bps = 2400});
    s.body = [] {
        open_com1();
        const uint64_t t0 = pc::machine().now_ns();
        ck_wait(0);
        report("ck_wait0_ns", static_cast<long>(pc::machine().now_ns() - t0));
        timed_out = 1;
        send_modem("ATH1\r");
        direct_putc('!');
        report("dump", DUMP_USER);
    };
    const auto o = run(s);
    EXPECT_EQ(o.number("ck_wait0_ns"), 10000000);
    EXPECT_EQ(o.caller, "");
    EXPECT_EQ(o.number("dump"), 1);  // direct_putc found the caller timed out
    EXPECT_EQ(o.row(0), "!");        // but still showed the character locally
}
