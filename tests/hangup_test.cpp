// The real program on real host lines while the caller hangs up and the
// board signals it: at every stage of the call, on a socket, a pipe pair and
// a pty that is the door's controlling terminal. The board and the caller's
// side are scripted inside the door process on its simulated clock
// (DOORKIT_HOST, DOORKIT_PEER), so every case is exact in time and none
// waits on the wall clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::run_binary;
using scenario::Scenario;

namespace {

// The door's standard streams as a socket pair, a pipe pair, a pty, and
// telnet over TCP whose caller resets the connection when it hangs up; an
// inherited descriptor (fd:N); the socket a DOOR32.SYS hands over; a TCP
// connection the door makes back to the board (tcp:); and a pty named as a
// serial device, whose carrier is a modem's.
enum class Kind { socket, pipes, pty, telnet_tcp, fd, door32, tcp_connect, device };

// A caller's line: the door's end as its standard streams, the caller's end
// handed to the door process for the scripted caller to use.
struct Line {
    int door_in = -1, door_out = -1;
    int caller_in = -1, caller_out = -1;  // what the caller reads, where it writes
    std::string device;                   // a device line's path, a tcp: line's name
    std::vector<int> fds;

    explicit Line(Kind kind) {
        int a[2], b[2];
        switch (kind) {
            case Kind::socket:
            case Kind::fd:
            case Kind::door32:
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a) != 0) return;
                door_in = door_out = a[0];
                caller_in = caller_out = a[1];
                break;
            case Kind::pipes:
                if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) return;
                door_in = a[0];
                caller_out = a[1];
                caller_in = b[0];
                door_out = b[1];
                break;
            case Kind::telnet_tcp: {
                uint16_t port = 0;
                const int listener = fixtures::loopback_listener(port);
                if (listener < 0) return;
                caller_in = caller_out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                // Small buffers, as a caller far away has, so that a large
                // screen holds the door in its display.
                const int small = 16384;
                setsockopt(caller_in, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                addr.sin_port = htons(port);
                if (connect(caller_in, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
                door_in = door_out = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                setsockopt(door_in, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
                close(listener);
                const linger reset{1, 0};
                setsockopt(caller_in, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                break;
            }
            case Kind::pty:
            case Kind::device: {
                caller_in = caller_out = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (caller_in < 0 || grantpt(caller_in) != 0 || unlockpt(caller_in) != 0) return;
                device = ptsname(caller_in);
                door_in = door_out = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                termios t{};
                tcgetattr(door_in, &t);
                cfmakeraw(&t);
                tcsetattr(door_in, TCSANOW, &t);
                break;
            }
            case Kind::tcp_connect: {
                // The caller's end is the board's listener; the door connects.
                uint16_t port = 0;
                caller_in = caller_out = fixtures::loopback_listener(port, 16384);
                if (caller_in < 0) return;
                device = "tcp:127.0.0.1:" + std::to_string(port);
                door_in = door_out = open("/dev/null", O_RDWR | O_CLOEXEC);
                break;
            }
        }
        for (int fd : {door_in, door_out, caller_in, caller_out})
            if (fd >= 0 && std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
    }
    ~Line() {
        for (int fd : fds) close(fd);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    std::string peer() const {
        return caller_in == caller_out ? std::to_string(caller_in)
                                       : std::to_string(caller_in) + ":" + std::to_string(caller_out);
    }
    // The caller's end goes to the door process; this process keeps none of it.
    std::vector<int> hand_caller_end() {
        std::vector<int> handed;
        for (int fd : {caller_in, caller_out}) {
            if (std::find(handed.begin(), handed.end(), fd) != handed.end()) continue;
            handed.push_back(fd);
            fds.erase(std::find(fds.begin(), fds.end(), fd));
        }
        return handed;
    }
    // The caller has gone before the door starts.
    void close_caller_end() {
        for (int fd : hand_caller_end()) close(fd);
    }
};

enum class Stage { open, display, pause, close };
enum class Event { hangup, sighup, sigterm, host_sequence };

const char* name(Kind k) {
    static const char* const names[] = {"socket",       "pipe pair",        "pty",
                                        "telnet on TCP", "fd:N",             "DOOR32.SYS socket handle",
                                        "tcp: back to the board", "pty as a serial device"};
    return names[static_cast<int>(k)];
}
const char* name(Stage s) {
    return s == Stage::open ? "open" : s == Stage::display ? "display" : s == Stage::pause ? "pause" : "close";
}
const char* name(Event e) {
    return e == Event::hangup ? "hang-up" : e == Event::sighup ? "SIGHUP" : e == Event::sigterm ? "SIGTERM"
                                                                                              : "host sequence";
}

// When the event comes (host milliseconds), and what the caller does first
// to be caught at that stage: at open the caller has gone before the door
// starts; a caller who has stopped reading holds a large screen in display;
// a small one is shown within a moment and leaves the twelve-second pause;
// an XOFF during the pause holds the logoff text in the close's drain.
struct StageSetup {
    unsigned at_ms;
    std::string caller_script;
    size_t screen_bytes;
};

StageSetup setup(Stage stage) {
    switch (stage) {
        case Stage::open: return {0, "", 2000};
        case Stage::display: return {2000, "0:STALL", 1 << 20};
        case Stage::pause: return {5000, "", 2000};
        case Stage::close: return {14000, "11000:XOFF", 2000};
    }
    return {};
}

// `gone_before`: the caller's side was closed before the door started.
std::string event_script(Event event, unsigned at, bool gone_before) {
    const std::string t = std::to_string(at);
    const std::string hangup = gone_before ? "" : t + ":HANGUP,";
    // Items are separated by commas; empty ones count for nothing.
    switch (event) {
        case Event::hangup: return hangup;
        case Event::sighup: return t + ":HUP,";
        case Event::sigterm: return t + ":TERM,";
        case Event::host_sequence:
            return hangup + t + ":HUP," + std::to_string(at + 5000) + ":TERM," + std::to_string(at + 10000) + ":KILL,";
    }
    return "";
}

std::string screen(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) s += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + " of the screen\r\n";
    return s;
}

// Offsets of the record that the close may change: the time credit.
bool only_allowed_bytes_changed(const std::string& before, const std::string& after) {
    if (before.size() != after.size()) return false;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && i != 78 && i != 79) return false;
    return true;
}

// The door's end of `line` wired as a board of that kind wires it, with the
// drop file that names the call (a DOOR32.SYS naming the socket handle, or
// `record` as PCBOARD.SYS); the caller's end handed to the scripted host,
// or closed when the caller is gone before the door starts. Answers the
// drop file's name, the program's argument.
std::string wire(Scenario& s, Kind kind, Line& line, const std::string& record, bool caller_gone = false) {
    const std::string dropfile = kind == Kind::door32 ? "DOOR32.SYS" : "PCBOARD.SYS";
    if (kind == Kind::door32) {
        auto lines = fixtures::door32_lines();
        lines[1] = std::to_string(line.door_in);
        s.files[dropfile] = fixtures::crlf(lines);
        s.handed_fds.push_back(line.door_in);
    } else {
        s.files[dropfile] = record;
    }
    s.args = {dropfile};
    switch (kind) {
        case Kind::telnet_tcp: s.env["DOORKIT_LINE"] = "telnet:stdio"; break;
        case Kind::fd:
            s.env["DOORKIT_LINE"] = "fd:" + std::to_string(line.door_in);
            s.handed_fds.push_back(line.door_in);
            break;
        case Kind::door32: break;
        case Kind::tcp_connect:
        case Kind::device: s.env["DOORKIT_LINE"] = line.device; break;
        default: s.env["DOORKIT_LINE"] = "stdio"; break;
    }
    // The door's own streams are the line only where it is stdio.
    if (s.env.count("DOORKIT_LINE") && s.env["DOORKIT_LINE"].find("stdio") != std::string::npos) {
        s.stdin_fd = line.door_in;
        s.stdout_fd = line.door_out;
    }
    s.controlling_tty = kind == Kind::pty;
    if (kind == Kind::device) {
        // Only the door opens the device.
        close(line.door_in);
        std::erase(line.fds, line.door_in);
    }
    if (caller_gone) {
        line.close_caller_end();
    } else {
        s.env["DOORKIT_PEER"] = line.peer();
        for (int fd : line.hand_caller_end()) s.handed_fds.push_back(fd);
    }
    return dropfile;
}

// The call log's line for the carrier loss, as the host knew it: the
// caller's hang-up, or the host's signal. A pty's master closing sends the
// door, whose controlling terminal it is, SIGHUP as it goes; a serial
// device's carrier is sampled, and only SIGTERM is certain there.
std::vector<std::string> carrier_lines(Kind kind, Event event) {
    const std::string hung_up = "carrier lost: the caller hung up", hup = "carrier lost: SIGHUP from the host",
                      term = "carrier lost: SIGTERM from the host", sampled = "carrier lost";
    if (event == Event::sigterm) return {term};
    if (kind == Kind::device) return event == Event::host_sequence ? std::vector{sampled, term} : std::vector{sampled};
    if (event == Event::sighup) return {hup};
    if (kind == Kind::pty) return {hup, hung_up};
    return event == Event::host_sequence ? std::vector{hung_up, hup} : std::vector{hung_up};
}

// Whether `log` holds one of `lines` as an event line of its own.
bool logs_one_of(const std::string& log, const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (log.find(": " + l + "\n") != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += (all.empty() ? "" : " or ") + l;
    return all;
}

}  // namespace

class HangUp : public testing::TestWithParam<Kind> {};

TEST_P(HangUp, AtEveryStageAndOnEveryEventTheDoorEndsInOrder) {
    const Kind kind = GetParam();
    // A serial device's carrier is a modem's: its loss is sampled, ten times
    // 9 ticks apart, before the call is taken for lost. On any other line
    // the caller's end is certain and the door is gone within a second.
    const bool modem = kind == Kind::device;
    const bool door32 = kind == Kind::door32;
    for (Stage stage : {Stage::open, Stage::display, Stage::pause, Stage::close}) {
        // A device whose pty has gone cannot even be opened.
        if (modem && stage == Stage::open) continue;
        for (Event event : {Event::hangup, Event::sighup, Event::sigterm, Event::host_sequence}) {
            SCOPED_TRACE(std::string(name(kind)) + ", " + name(stage) + ", " + name(event));
            Line line(kind);
            ASSERT_GE(line.door_in, 0);
            const StageSetup st = setup(stage);
            const bool open_stage = stage == Stage::open;
            // A socket or pipe whose caller has gone shows it at the first
            // look; a pty's master closing is seen at once, by SIGHUP.
            const bool caller_gone = open_stage && kind != Kind::pty &&
                                     (event == Event::hangup || event == Event::host_sequence);
            Scenario s;
            s.machine.log_ports = false;  // millions of accesses for a large screen
            const std::string record = fixtures::pcboard_newer().bytes;
            s.files["BBS.PEL"] = s.files["BBSG.PEL"] = screen(st.screen_bytes);
            std::string script = st.caller_script + "," + event_script(event, st.at_ms, caller_gone);
            s.env = {{"DOORKIT_HOST", script}, {"DOORKIT_LOG", "calls.log"}};
            const std::string dropfile = wire(s, kind, line, record, caller_gone);
            // No carrier at open ends with 1; once open, with 0; never killed:
            // the door was gone before the board's SIGKILL.
            s.expected_exit = open_stage ? 1 : 0;
            const auto o = run_binary(s);

            // In the close the logoff text has been chosen already; before
            // it, the carrier loss chooses it and it is shown locally only.
            const std::string logoff = stage == Stage::close ? "Now - on to the Door" : "CARRIER LOST!!";
            EXPECT_NE(o.screen_text().find(logoff), std::string::npos) << o.screen_text();
            EXPECT_EQ(o.caller.find("CARRIER LOST!!"), std::string::npos);
            ASSERT_TRUE(o.files.count(dropfile));
            if (!door32) {
                EXPECT_TRUE(only_allowed_bytes_changed(record, o.files.at(dropfile)));
            }
            ASSERT_TRUE(o.files.count("calls.log"));
            const std::string& calls = o.files.at("calls.log");
            EXPECT_NE(calls.find("close: logoff \"" + logoff), std::string::npos) << calls;
            // The carrier loss says why, and the host's signal is named, in
            // that line or in one of its own.
            // A board gone before the door could connect back to it leaves
            // the door no line at all, which cannot say why.
            const std::vector<std::string> carrier = kind == Kind::tcp_connect && caller_gone
                                                         ? std::vector<std::string>{"carrier lost"}
                                                         : carrier_lines(kind, event);
            if (stage != Stage::close) {
                EXPECT_TRUE(logs_one_of(calls, carrier)) << "wanted " << joined(carrier) << " in\n" << calls;
            }
            if (event == Event::sigterm) {
                EXPECT_NE(calls.find("SIGTERM from the host"), std::string::npos) << calls;
                EXPECT_EQ(calls.find("the caller hung up"), std::string::npos) << calls;
            }
            if (event == Event::sighup) {
                EXPECT_NE(calls.find("SIGHUP from the host"), std::string::npos) << calls;
            }
            // The end's host time, which the bounds below need: a missing one
            // would pass them. A caller gone before the door started leaves
            // no event for the host to time.
            const bool timed = !open_stage || event == Event::sigterm || event == Event::host_sequence;
            if (timed) {
                ASSERT_TRUE(o.reports.count("host_ms")) << o.log;
            } else if (!o.reports.count("host_ms")) {
                continue;
            }
            const long ended_ms = o.number("host_ms");
            // The door was still at that stage when the event came.
            if (!open_stage) {
                EXPECT_GE(ended_ms, st.at_ms);
            }
            if (!modem || event == Event::sigterm) {
                EXPECT_LE(ended_ms, st.at_ms + 1000);
            } else if (event == Event::host_sequence) {
                EXPECT_LE(ended_ms, st.at_ms + 6000);
            } else {
                // The carrier samples were waited out: ten misses 9 ticks
                // apart, the first within 9 ticks of the loss.
                EXPECT_GE(ended_ms, st.at_ms + 4400);
            }
        }
    }
}

// PELMORAX's pause passes at once when the caller is gone for certain, so
// the carrier loss cannot wait for the watchdog's ten samples: the caller
// hanging up, the board's SIGHUP or its SIGTERM at any second of the pause,
// the last one included, ends the call as a carrier loss, with "CARRIER
// LOST!!" on the sysop's screen and standard error, nothing more to the
// caller, the reason in the call log and exit code 0. The advertisement
// reaches the caller at once, so the pause runs from the start to 12 s; its
// second 0 is taken a millisecond in, once the door is open. On a serial
// device only SIGTERM is certain: its carrier is sampled as a modem's.
TEST_P(HangUp, AtEverySecondOfThePauseTheCallEndsAsACarrierLoss) {
    const Kind kind = GetParam();
    const std::string advert = screen(2000);
    const std::string advert_end = advert.substr(advert.rfind("Line "));
    for (Event event : {Event::hangup, Event::sighup, Event::sigterm}) {
        if (kind == Kind::device && event != Event::sigterm) continue;
        for (unsigned second = 0; second <= 12; ++second) {
            const unsigned at_ms = std::max(1u, second * 1000);
            SCOPED_TRACE(std::string(name(kind)) + ", " + name(event) + " at " + std::to_string(at_ms) + " ms");
            Line line(kind);
            ASSERT_GE(line.door_in, 0);
            Scenario s;
            s.machine.log_ports = false;
            s.files["BBS.PEL"] = s.files["BBSG.PEL"] = advert;
            s.env = {{"DOORKIT_HOST", event_script(event, at_ms, false)}, {"DOORKIT_LOG", "calls.log"}};
            wire(s, kind, line, fixtures::pcboard_newer().bytes);
            const auto o = run_binary(s);

            EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
            EXPECT_EQ(o.screen_text().find("Now - on to the Door"), std::string::npos) << o.screen_text();
            EXPECT_NE(o.log.find("CARRIER LOST!!\n"), std::string::npos) << o.log;
            EXPECT_NE(o.caller.find(advert_end), std::string::npos);
            EXPECT_EQ(o.caller.find("CARRIER LOST!!"), std::string::npos);
            EXPECT_EQ(o.caller.find("Now - on to the Door"), std::string::npos);
            ASSERT_TRUE(o.files.count("calls.log"));
            const std::string& calls = o.files.at("calls.log");
            EXPECT_TRUE(logs_one_of(calls, carrier_lines(kind, event)))
                << "wanted " << joined(carrier_lines(kind, event)) << " in\n" << calls;
            EXPECT_NE(calls.find("close: logoff \"CARRIER LOST!!\", exit code 0\n"), std::string::npos) << calls;
            EXPECT_GE(o.number("host_ms"), at_ms);
            EXPECT_LE(o.number("host_ms"), at_ms + 1000);
        }
    }
}

// Puts up to `target` bytes from the caller into the line before the door
// starts, as much as the host lets its buffers hold; answers how many.
size_t type_ahead(Line& line, Kind kind, size_t target) {
    if (kind == Kind::pipes) {
        // Beyond the host's largest pipe only a privileged writer may go.
        if (fcntl(line.caller_out, F_SETPIPE_SZ, static_cast<int>(target)) < 0)
            fcntl(line.caller_out, F_SETPIPE_SZ, 1 << 20);
    } else if (kind != Kind::pty) {
        const int size = static_cast<int>(target);
        setsockopt(line.caller_out, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(line.door_in, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    const int flags = fcntl(line.caller_out, F_GETFL);
    fcntl(line.caller_out, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(65536, 'x');
    size_t put = 0;
    while (put < target) {
        const ssize_t n = write(line.caller_out, chunk.data(), std::min(chunk.size(), target - put));
        if (n <= 0) break;
        put += static_cast<size_t>(n);
    }
    fcntl(line.caller_out, F_SETFL, flags);
    return put;
}

// A caller who hangs up behind bytes the door has not read yet is lost at
// once, not once the door has taken them all at the line's rate: 16 KB
// typed before the door started or at the moment of the hang-up, or as much
// as the line holds (up to 4 MB) typed before the door started. PELMORAX
// reads nothing in its pause; the sample door waits at its name prompt. A
// serial device's carrier is a modem's, whatever its line holds.
TEST_P(HangUp, BehindUnreadBytesIsSeenAtOnce) {
    const Kind kind = GetParam();
    if (kind == Kind::device) GTEST_SKIP() << "a serial device's carrier is sampled";
    struct Program {
        const char* name;
        const char* binary;
    };
    const Program programs[] = {{"PELMORAX in its pause", PELMORAX_BINARY},
                                {"the sample door at its prompt", SAMPLEDOOR_BINARY}};
    struct Typed {
        size_t bytes;
        bool before;  // before the door started, else with the hang-up
    };
    const Typed typed[] = {{16384, false}, {16384, true}, {4u << 20, true}};
    constexpr unsigned kAtMs = 100;
    for (const Program& program : programs) {
        for (const Typed& t : typed) {
            // A connection back to the board is made only once the door runs.
            if (t.before && kind == Kind::tcp_connect) continue;
            Line line(kind);
            ASSERT_GE(line.door_in, 0);
            const size_t behind = t.before ? type_ahead(line, kind, t.bytes) : t.bytes;
            SCOPED_TRACE(std::string(name(kind)) + ", " + program.name + ", " + std::to_string(behind) +
                         " bytes typed " + (t.before ? "before the door started" : "with the hang-up"));
            ASSERT_GT(behind, 4096u);
            Scenario s;
            s.machine.log_ports = false;
            s.program = program.binary;
            s.files["BBS.PEL"] = s.files["BBSG.PEL"] = screen(2000);
            s.files["SAMPLE.TXT"] = "A screen of the sample door\r\n";
            const std::string at = std::to_string(kAtMs) + ":";
            s.env = {{"DOORKIT_HOST", t.before ? at + "HANGUP" : at + "SEND=" + std::string(behind, 'x') + "," + at + "HANGUP"},
                     {"DOORKIT_LOG", "calls.log"}};
            wire(s, kind, line, fixtures::pcboard_newer().bytes);
            const auto o = run_binary(s);

            EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
            ASSERT_TRUE(o.files.count("calls.log"));
            const std::string& calls = o.files.at("calls.log");
            EXPECT_TRUE(logs_one_of(calls, carrier_lines(kind, Event::hangup)))
                << "wanted " << joined(carrier_lines(kind, Event::hangup)) << " in\n" << calls;
            EXPECT_NE(calls.find("close: logoff \"CARRIER LOST!!\", exit code 0\n"), std::string::npos) << calls;
            EXPECT_GE(o.number("host_ms"), kAtMs);
            EXPECT_LE(o.number("host_ms"), kAtMs + 1000);
        }
    }
}

std::string kind_name(const testing::TestParamInfo<Kind>& info) {
    static const char* const names[] = {"Socket", "PipePair", "Pty",          "TelnetOnTcp",
                                        "Fd",     "Door32Handle", "TcpConnect", "DevicePty"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUp,
                         testing::Values(Kind::socket, Kind::pipes, Kind::pty, Kind::telnet_tcp, Kind::fd, Kind::door32,
                                         Kind::tcp_connect, Kind::device),
                         kind_name);

TEST(HangUp, SigtermPutsTheSysopsTerminalBack) {
    // The caller on a socket, the sysop's console on a terminal of its own.
    Line console(Kind::pty);
    Line line(Kind::socket);
    ASSERT_GE(console.door_in, 0);
    termios before{};
    tcgetattr(console.door_in, &before);
    before.c_lflag |= ICANON | ECHO;  // a sysop's shell left it cooked
    tcsetattr(console.door_in, TCSANOW, &before);
    Scenario s;
    s.files["PCBOARD.SYS"] = fixtures::pcboard_newer().bytes;
    s.files["BBS.PEL"] = s.files["BBSG.PEL"] = screen(1 << 20);
    s.args = {"PCBOARD.SYS"};
    s.stdin_fd = s.stdout_fd = console.door_in;
    s.env = {{"DOORKIT_LINE", "fd:" + std::to_string(line.door_in)},
             {"DOORKIT_CONSOLE", "tty"},
             {"DOORKIT_HOST", "0:STALL,2000:TERM"},
             {"DOORKIT_PEER", line.peer()}};
    s.handed_fds = line.hand_caller_end();
    s.handed_fds.push_back(line.door_in);
    // The terminal's output is taken as it comes, so that drawing never
    // waits on a full terminal.
    std::atomic<bool> done{false};
    std::string drawn;
    std::thread reader([&] {
        char buf[4096];
        while (!done) {
            pollfd p{console.caller_in, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = read(console.caller_in, buf, sizeof buf);
            if (n > 0) drawn.append(buf, static_cast<size_t>(n));
        }
    });
    const auto o = run_binary(s);
    done = true;
    reader.join();
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
    termios after{};
    tcgetattr(console.door_in, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_NE(drawn.find("\x1b[?25h"), std::string::npos);  // the cursor shown again on leaving
}

// A board that runs its doors on a pseudo-terminal hands it over cooked, as
// its stdin and stdout; whether the door ends by itself or by SIGTERM, the
// board gets its terminal back in the modes it gave. The two streams may be
// one descriptor, two opens of one pty, or two ptys.
TEST(HangUp, TheLinePtysModesAreTheBoardsAgainAfterTheDoor) {
    enum class Streams { one_fd, two_opens, two_ptys };
    struct Arrangement {
        const char* name;
        Streams streams;
    };
    struct Ending {
        const char* name;
        const char* host;  // DOORKIT_HOST
    };
    const Arrangement arrangements[] = {{"one descriptor on both", Streams::one_fd},
                                        {"two opens of one pty", Streams::two_opens},
                                        {"a pty for each", Streams::two_ptys}};
    const Ending endings[] = {{"normal end", ""}, {"SIGTERM in the pause", "5000:TERM"}};
    for (const Arrangement& a : arrangements) {
        for (const Ending& e : endings) {
            SCOPED_TRACE(std::string(a.name) + ", " + e.name);
            // A fresh pty's own modes: cooked, echoing, with signals.
            std::vector<int> fds;
            auto open_pty = [&fds](int& master) {
                master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
                fds.push_back(master);
                const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (slave >= 0) fds.push_back(slave);
                return slave;
            };
            int master_in = -1, master_out = -1;
            const int door_in = open_pty(master_in);
            const int door_out = a.streams == Streams::one_fd      ? door_in
                                 : a.streams == Streams::two_opens ? open(ptsname(master_in), O_RDWR | O_NOCTTY | O_CLOEXEC)
                                                                   : open_pty(master_out);
            if (a.streams == Streams::two_opens && door_out >= 0) fds.push_back(door_out);
            ASSERT_GE(door_in, 0);
            ASSERT_GE(door_out, 0);
            termios before_in{}, before_out{};
            tcgetattr(door_in, &before_in);
            tcgetattr(door_out, &before_out);
            ASSERT_NE(before_in.c_lflag & ICANON, 0u);

            Scenario s;
            s.files["PCBOARD.SYS"] = fixtures::pcboard_newer().bytes;
            s.files["BBS.PEL"] = s.files["BBSG.PEL"] = screen(2000);
            s.args = {"PCBOARD.SYS"};
            s.stdin_fd = door_in;
            s.stdout_fd = door_out;
            s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_HOST", e.host}};
            const auto o = run_binary(s);

            EXPECT_EQ(o.exit_code, 0) << o.log;
            EXPECT_NE(o.screen_text().find(*e.host ? "CARRIER LOST!!" : "Now - on to the Door"), std::string::npos)
                << o.screen_text();
            for (const auto& [fd, before] : {std::pair{door_in, before_in}, std::pair{door_out, before_out}}) {
                termios after{};
                ASSERT_EQ(tcgetattr(fd, &after), 0);
                EXPECT_EQ(after.c_iflag, before.c_iflag);
                EXPECT_EQ(after.c_oflag, before.c_oflag);
                EXPECT_EQ(after.c_cflag, before.c_cflag);
                EXPECT_EQ(after.c_lflag, before.c_lflag);
                EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
                EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
            }
            for (int fd : fds) close(fd);
        }
    }
}

// A local call has no caller's line to lose: the host ending the process
// (SIGTERM, or SIGHUP when the sysop's terminal goes away) is a Ctrl-Break,
// and the door closes with the logoff of a break (its message 0). Neither the
// hurry of SIGTERM nor a wait that SIGHUP leaves running may bring up the
// keyboard limit instead. With a host line wired up the local call still
// holds none.
TEST(HangUp, TheHostEndingALocalCallIsABreakNotAKeyboardTimeout) {
    struct Stage {
        const char* name;
        const char* program;
        unsigned at_ms;  // well inside the stage
        unsigned hup_ends_by_ms;
        const char* logoff;  // the program's message 0
    };
    // A break does not shorten the front end's pause; SIGTERM hurries it.
    const Stage stages[] = {
        {"the sample door at \"Your name?\"", SAMPLEDOOR_BINARY, 2000, 3000, "Returning to system, Please wait..."},
        {"the front end's pause", PELMORAX_BINARY, 5000, 13000, "Now - on to the Door...Please Wait"}};
    for (const Stage& stage : stages) {
        for (const std::string signal : {"TERM", "HUP"}) {
            for (bool host_line : {false, true}) {
                SCOPED_TRACE(std::string(stage.name) + ", SIG" + signal + (host_line ? ", a host line" : ", no line"));
                Line line(Kind::socket);
                ASSERT_GE(line.door_in, 0);
                Scenario s;
                s.program = stage.program;
                s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
                s.files["BBS.PEL"] = s.files["BBSG.PEL"] = screen(2000);
                s.files["SAMPLE.TXT"] = "A screen of the sample door\r\n";
                s.args = {"DOOR.SYS"};
                s.env = {{"DOORKIT_HOST", std::to_string(stage.at_ms) + ":" + signal}, {"DOORKIT_LOG", "calls.log"}};
                if (host_line) {
                    s.stdin_fd = s.stdout_fd = line.door_in;
                    s.env["DOORKIT_LINE"] = "stdio";
                }
                const auto o = run_binary(s);

                EXPECT_EQ(o.exit_code, 0) << o.log << o.screen_text();
                for (const std::string& seen : {o.screen_text(), o.log})
                    EXPECT_EQ(seen.find("Keyboard Timeout"), std::string::npos) << seen;
                EXPECT_NE(o.screen_text().find(stage.logoff), std::string::npos) << o.screen_text();
                ASSERT_TRUE(o.files.count("calls.log"));
                const std::string& calls = o.files.at("calls.log");
                EXPECT_EQ(calls.find("keyboard timeout"), std::string::npos) << calls;
                EXPECT_NE(calls.find(std::string("close: logoff \"") + stage.logoff), std::string::npos) << calls;
                // The board's signal is named, though no carrier was lost to it.
                EXPECT_NE(calls.find(": SIG" + signal + " from the host\n"), std::string::npos) << calls;
                EXPECT_EQ(calls.find("carrier lost"), std::string::npos) << calls;
                const long ended_ms = o.number("host_ms");
                EXPECT_GE(ended_ms, stage.at_ms);
                EXPECT_LE(ended_ms, signal == "TERM" ? stage.at_ms + 1000 : stage.hup_ends_by_ms);
            }
        }
    }
}
