// The caller on a host line: the UART wired to a socket, a pipe or a pty,
// with and without telnet, in kit scenarios and in the real program.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/doorkit.h"
#include "platform/charset/cp437.h"
#include "platform/machine.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::check;
using scenario::run;
using scenario::run_binary;
using scenario::Scenario;
using fixtures::read_available;
using fixtures::SocketPair;
using namespace fixtures;

namespace {

constexpr uint8_t kMcrLines = pc::mcr_bit::dtr | pc::mcr_bit::rts | pc::mcr_bit::out2;

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string all_byte_values() {
    std::string s;
    for (int b = 1; b < 256; ++b)
        if (b != 0x0B && b != 0x13) s += static_cast<char>(b);
    return s;
}

// A remote call on COM1 over a host line whose caller side is `caller_fd`:
// sends `out`, then has the caller type `typed` in pieces short of the
// receive hold (as a caller at line speed would), and after each piece waits
// until the kit has received `expect_after` bytes in all; the kit should
// have received `received` in the end.
void call_over_host_line(int caller_fd, const std::string& out, const std::vector<std::string>& typed,
                         const std::vector<size_t>& expect_after, const std::string& received) {
    local = 0;
    port = 1;
    open_comm(1);
    check("carrier_lost at open", carrier_lost, 0);
    sio_puts(out.c_str());
    std::string got;
    for (size_t i = 0; i < typed.size(); ++i) {
        write_all(caller_fd, typed[i]);
        const size_t want = expect_after[i];
        const uint64_t limit = pc::machine().now_ns() + 5000000000ull;
        while (got.size() < want && pc::machine().now_ns() < limit) {
            if (r_count() != 0xFFFF)
                got += static_cast<char>(rqueue_get());
            else
                pc::halt();
        }
    }
    check("bytes the kit received", got, received);
    close_comm();
}

std::vector<std::string> pieces(const std::string& bytes, size_t size) {
    std::vector<std::string> v;
    for (size_t i = 0; i < bytes.size(); i += size) v.push_back(bytes.substr(i, size));
    return v;
}

std::vector<size_t> running_totals(const std::vector<std::string>& typed) {
    std::vector<size_t> v;
    size_t total = 0;
    for (const auto& t : typed) v.push_back(total += t.size());
    return v;
}

const std::string kAdvert = "PLAIN ADVERT\r\n\x01\x7f\xfe\xff end\r\n";

Scenario door_run() {
    Scenario s;
    s.files["DOOR.SYS"] = door_sys("COM1:");
    s.files["BBS.PEL"] = kAdvert;
    s.args = {"DOOR.SYS"};
    return s;
}

}  // namespace

TEST(HostLine, SocketCarriesEveryByteValueBothWays) {
    SocketPair line;
    const std::string from_caller = all_byte_values();  // 253 bytes: 11 pieces of 23
    Scenario s;
    s.machine.line = "fd:" + std::to_string(line.door);
    const std::string out = all_byte_values();
    s.body = [out, from_caller, fd = line.caller] {
        const auto typed = pieces(from_caller, 23);
        call_over_host_line(fd, out, typed, running_totals(typed), from_caller);
    };
    EXPECT_EQ(run(s).exit_code, 0);
    EXPECT_EQ(read_available(line.caller), out);
}

TEST(HostLine, TelnetNegotiationNeverReachesTheKitAndIacSurvivesBothWays) {
    SocketPair line;
    // The peer answers the door's offers and asks things of its own; among
    // them option 19 and a window size of 80 x 11, bytes the kit would take
    // for XOFF and Ctrl-K were they to leak through.
    using namespace std::string_literals;
    const std::string negotiation = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfb\x13"
                                    "\xff\xfa\x1f\x00\x50\x00\x0b\xff\xf0"s;
    const std::vector<std::string> typed = {negotiation + "A\xff\xff", "B" + negotiation.substr(0, 3), "C"};
    Scenario s;
    s.machine.line = "telnet:fd:" + std::to_string(line.door);
    const std::string out = "x\xffy\r\n";
    s.body = [out, typed, fd = line.caller] { call_over_host_line(fd, out, typed, {2, 3, 4}, "A\xff" "BC"); };
    EXPECT_EQ(run(s).exit_code, 0);
    const TelnetStream t = telnet_decode(read_available(line.caller));
    EXPECT_EQ(t.data, out);
    for (const char* offer : {"WILL 1", "WILL 3", "WILL 0", "DO 0"})
        EXPECT_NE(std::find(t.commands.begin(), t.commands.end(), offer), t.commands.end()) << offer;
}

TEST(HostLine, TelnetCrNulIsCrUntilBinaryAndBrokenSubnegotiationsAreDropped) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        std::vector<size_t> after;
        std::string got;
    };
    const std::string long_subnegotiation = "\xff\xfa\x18"s + std::string(20000, 'q') + "\xff\xf0";
    const Case cases[] = {
        {"CR NUL and CR LF", {"A\r\0B\r\nC"s}, {6}, "A\rB\r\nC"},
        {"CR NUL split between reads", {"A\r", "\0B"s}, {2, 3}, "A\rB"},
        {"binary: NUL is data", {"\xff\xfb\x00" "A\r\0B"s}, {4}, "A\r\0B"s},
        {"over-long subnegotiation", {long_subnegotiation + "C"}, {1}, "C"},
        {"bad byte inside a subnegotiation", {"\xff\xfa\x1f\xffxZ"}, {1}, "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair line;
        Scenario s;
        s.machine.line = "telnet:fd:" + std::to_string(line.door);
        s.body = [c, fd = line.caller] { call_over_host_line(fd, "", c.typed, c.after, c.got); };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(HostLine, CallerGoingAwayIsCarrierLossAndLoweringDtrHangsUp) {
    SocketPair line;
    Scenario s;
    s.machine.line = "fd:" + std::to_string(line.door);
    const int caller = line.caller;
    s.body = [caller] {
        local = 0;
        open_comm(1);
        check("carrier_lost at open", carrier_lost, 0);
        shutdown(caller, SHUT_RDWR);  // the caller hangs up
        const uint64_t limit = pc::machine().now_ns() + 20000000000ull;
        while (!carrier_lost && pc::machine().now_ns() < limit) pc::halt();
        check("carrier_lost once the caller hung up", carrier_lost, 1);
        check("DUMP_USER", DUMP_USER, 1);
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);

    SocketPair second;
    s.machine.line = "fd:" + std::to_string(second.door);
    s.body = [] {
        local = 0;
        open_comm(1);
        // A drop shorter than the guard time, and a loop-back self-test,
        // leave the call up; one that lasts hangs it up.
        lower_dtr();
        pc::delay(40);
        raise_dtr();
        check("DCD after a 40 ms drop", check_cd() & pc::msr_bit::dcd, pc::msr_bit::dcd);
        pc::outportb(static_cast<uint16_t>(com_base + pc::uart_reg::mcr), pc::mcr_bit::loop | kMcrLines);
        check("MSR in loop-back: DTR to DSR, RTS to CTS, OUT2 to DCD", check_cd() & pc::msr_bit::lines,
              pc::msr_bit::dsr | pc::msr_bit::cts | pc::msr_bit::dcd);
        pc::outportb(static_cast<uint16_t>(com_base + pc::uart_reg::mcr), kMcrLines);
        check("DCD after a loop-back test", check_cd() & pc::msr_bit::dcd, pc::msr_bit::dcd);
        lower_dtr();
        pc::delay(60);
        check("DCD after a 60 ms drop", check_cd() & pc::msr_bit::dcd, 0);
    };
    EXPECT_EQ(run(s).exit_code, 0);
    char b;
    EXPECT_EQ(read(second.caller, &b, 1), 0);  // the caller sees the call end
}

TEST(HostLine, DoorOnStdioSendsTheCallerExactlyWhatItQueued) {
    struct Case {
        const char* line;
        bool pty;
    };
    const std::string expected = "\r\n\r\n" + kAdvert + "\r\n\r\nNow - on to the Door...Please Wait";
    for (const Case c : {Case{"stdio", false}, Case{"stdio", true}, Case{"telnet:stdio", false}}) {
        SCOPED_TRACE(std::string(c.line) + (c.pty ? " on a pty" : " on a socket"));
        SocketPair sock;
        Pty pty;
        Scenario s = door_run();
        s.env["DOORKIT_LINE"] = c.line;
        s.stdin_fd = s.stdout_fd = c.pty ? pty.slave : sock.door;
        const auto o = run_binary(s);
        EXPECT_EQ(o.exit_code, 0) << o.log;
        const std::string got = read_available(c.pty ? pty.master : sock.caller);
        if (std::string(c.line) == "stdio") {
            EXPECT_EQ(got, expected);
        } else {
            const TelnetStream t = telnet_decode(got);
            EXPECT_EQ(t.data, expected);  // the advert's 0xFF went out as IAC IAC
            EXPECT_FALSE(t.commands.empty());
        }
    }
}

TEST(HostLine, DoorWhoseCallerHasGoneOrHasNoLineEndsAtOpen) {
    struct Case {
        const char* name;
        const char* line;  // nullptr: no DOORKIT_LINE at all
        bool pty;
    };
    const Case cases[] = {{"socket closed", "stdio", false}, {"pty master closed", "stdio", true},
                          {"no line", nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair sock;
        Pty pty;
        Scenario s = door_run();
        if (c.line) {
            s.env["DOORKIT_LINE"] = c.line;
            s.stdin_fd = s.stdout_fd = c.pty ? pty.slave : sock.door;
            if (c.pty) {
                close(pty.master);
                pty.master = -1;
            } else {
                close(sock.caller);
                sock.caller = -1;
            }
        }
        s.expected_exit = 1;
        const auto o = run_binary(s);
        EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
    }
}

namespace {

// The caller's bytes are UTF-8 through and through.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// What a UTF-8 terminal must show for these CP437 screen characters.
std::string glyphs(const std::string& cp437) {
    std::string out;
    for (char c : cp437) out += pc::cp437_glyph(static_cast<uint8_t>(c));
    return out;
}

}  // namespace

TEST(Utf8Caller, SeesTheGlyphsOfTheLocalScreenWithAnsiUnchanged) {
    // Box, shade and block characters, accented letters, CP437's FFh (a
    // no-break space) and colour sequences between them.
    const std::string advert =
        "\x1b[1;33m\xc9\xcd\xcd\xbb BOX\r\n\x1b[0;36m\xb0\xb1\xb2\xdb caf\x82 \x9b\xe1\xfb\xff.\r\n";
    for (const char* line : {"stdio", "telnet:stdio"}) {
        SCOPED_TRACE(line);
        SocketPair sock;
        Scenario s;
        s.files["DOOR.SYS"] = door_sys("COM1:", "GR");
        s.files["BBSG.PEL"] = advert;
        s.args = {"DOOR.SYS"};
        s.env = {{"DOORKIT_LINE", line}, {"DOORKIT_CHARSET", "utf8"}};
        s.stdin_fd = s.stdout_fd = sock.door;
        const auto o = run_binary(s);
        EXPECT_EQ(o.exit_code, 0) << o.log;
        std::string got = read_available(sock.caller);
        if (std::string(line) != "stdio") got = telnet_decode(got).data;
        EXPECT_TRUE(valid_utf8(got)) << got;
        EXPECT_NE(got.find("\x1b[1;33m"), std::string::npos);
        EXPECT_NE(got.find("\x1b[0;36m"), std::string::npos);
        int rows_found = 0;
        for (int r = 0; r < 23; ++r) {
            const std::string row = o.row(r);
            if (row.find("BOX") == std::string::npos && row.find("caf") == std::string::npos) continue;
            ++rows_found;
            EXPECT_NE(got.find(glyphs(row)), std::string::npos) << "row " << r << ": " << glyphs(row);
        }
        EXPECT_EQ(rows_found, 2) << o.screen_text();
    }
}

TEST(Utf8Caller, TypedUtf8ReachesTheKitAsCp437) {
    // Each piece after the first ends within a character or just after one.
    const std::vector<std::string> typed = {"caf\xc3\xa9 \xe2\x96", "\x91", "\xe2\x98\xba\xe2\x80\xbc",
                                            "\xf0\x9f\x98\x80\xc3(\xa0!", "\xc2\xa0"};
    // The glyphs of control codes (smiley, double exclamation) would be
    // taken for them: they become '?' as any character CP437 lacks, and so
    // does whatever is not UTF-8.
    const std::string expected = "caf\x82 \xb0?" "??" "?(" "?!\xff";
    for (const char* kind : {"fd:", "telnet:fd:"}) {
        SCOPED_TRACE(kind);
        SocketPair line;
        Scenario s;
        s.machine.line = kind + std::to_string(line.door);
        s.machine.charset = "utf8";
        const std::vector<size_t> after = {5, 6, 8, 13, 14};
        s.body = [typed, after, expected, fd = line.caller] {
            call_over_host_line(fd, "\xb0\xdb\x82\r\n", typed, after, expected);
        };
        EXPECT_EQ(run(s).exit_code, 0);
        std::string out = read_available(line.caller);
        if (std::string(kind) != "fd:") out = telnet_decode(out).data;
        EXPECT_EQ(out, "\xe2\x96\x91\xe2\x96\x88\xc3\xa9\r\n");
    }
}

TEST(Utf8Caller, XoffXonAndCtrlKStillWork) {
    // XOFF holds the output until the caller's next character, here a
    // two-byte one; Ctrl-K empties the queue.
    Scenario hold =
        remote_call({.bps = 9600, .script = {caller_sends(100ms, "\x13"), caller_sends(1500ms, "\xc3\xa9")}});
    hold.machine.charset = "utf8";
    hold.body = [] {
        local = 0;
        open_comm(1);
        pc::delay(200);
        sio_puts("\xb0\xb1\xb2");
        pc::delay(1000);
        check("queued during the hold", tqueue_len(), 3);
        pc::delay(1000);
        check("queued after the caller's next character", tqueue_len(), 0);
        check("r_count", r_count(), 0xFFFF);
    };
    const auto held = run(hold);
    EXPECT_EQ(held.exit_code, 0);
    EXPECT_EQ(held.caller, "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93");

    Scenario abort = remote_call({.bps = 2400, .script = {caller_sends(100ms, "\x0b")}});
    abort.machine.charset = "utf8";
    abort.body = [] {
        local = 0;
        open_comm(1);
        sio_puts(std::string(1000, '\xdb').c_str());
        pc::delay(300);
        check("abort_output", abort_output, 1);
        check("tqueue_len", tqueue_len(), 0);
    };
    const auto aborted = run(abort);
    EXPECT_EQ(aborted.exit_code, 0);
    ASSERT_LT(aborted.caller.size(), 3 * 60u);
    EXPECT_TRUE(valid_utf8(aborted.caller));
    EXPECT_EQ(aborted.caller, glyphs(std::string(aborted.caller.size() / 3, '\xdb')));
}
TEST(HostLine, CallerHangingUpWithOutputQueuedIsCarrierLoss) {
    // The caller reads nothing, so the host's buffers are full and output is
    // queued in the line when the caller goes.
    struct Case {
        const char* name;
        int how;  // shutdown() direction of the caller's side
    };
    for (const Case c : {Case{"reset", SHUT_RDWR}, Case{"stops reading", SHUT_RD}}) {
        SCOPED_TRACE(c.name);
        SocketPair line;
        Scenario s;
        s.machine.line = "fd:" + std::to_string(line.door);
        s.body = [caller = line.caller, how = c.how] {
            local = 0;
            open_comm(1);
            const std::string block(1000, 'x');
            // Until the line holds the door back with CTS: the host's
            // buffers are full and the line has output of its own waiting.
            while (check_cd() & pc::msr_bit::cts) sio_puts(block.c_str());
            shutdown(caller, how);
            for (int i = 0; i < 400 && !carrier_lost; ++i) sio_puts(block.c_str());
            check("carrier lost", carrier_lost, 1);
            check("timed out", timed_out, 0);
            close_comm();
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0) << o.log;
    }
}
