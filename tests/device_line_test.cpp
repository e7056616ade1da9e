// The real program on a serial device whose modem reports its lines: the
// caller's modem drops carrier while the door waits at a prompt, in
// PELMORAX's pause and during a display held by a slow caller. However long
// the door means to sleep, the carrier loss comes at the tenth sample 9
// ticks apart, as on a PC, and PELMORAX puts the modem on hook ("ATH1\r").
// The device is a pty whose two ends the null-modem shim makes into serial
// ports on a cable: the caller's side dropping DTR is the door's DCD
// dropping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

#include "platform/time/clock.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/runner.h"

using scenario::run_binary;
using scenario::Scenario;

namespace {

// Ten samples 9 ticks apart, the first within 9 ticks of the loss; a port
// that cannot say when its lines move is looked at every 9 ticks, which may
// add one such interval.
const long kTenthSampleSoonestMs = static_cast<long>(pc::tick_time_ns(81) / 1000000);
const long kTenthSampleLatestMs = static_cast<long>(pc::tick_time_ns(90) / 1000000) + 1;
const long kLookedAtLatestMs = static_cast<long>(pc::tick_time_ns(99) / 1000000) + 1;

std::string screen(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) s += "Line " + std::to_string(i) + " of the screen\r\n";
    return s;
}

struct Case {
    const char* name;
    const char* program;
    bool real_clock;
    std::string host;  // DOORKIT_HOST: the caller's side
    std::map<std::string, std::string> modem;  // the shim's settings
    size_t screen_bytes;
    long drop_ms;              // when the caller's side drops carrier
    long ends_from_ms, ends_by_ms;  // host time of the door's end
    bool on_hook;              // the modem is sent "ATH1\r"
};

scenario::Observed call_on_device(const Case& c) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
    const std::string device = ptsname(master);
    {
        // Raw as a serial port is; the door opens it by its path.
        const int slave = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        close(slave);
    }
    Scenario s;
    s.machine.simulated = !c.real_clock;
    s.machine.log_ports = false;
    s.program = c.program;
    s.files["PCBOARD.SYS"] = fixtures::pcboard_newer().bytes;
    s.files["BBS.PEL"] = s.files["BBSG.PEL"] = screen(c.screen_bytes);
    s.files["SAMPLE.TXT"] = "A screen of the sample door\r\n";
    s.args = {"PCBOARD.SYS"};
    s.env = {{"DOORKIT_LINE", device},
             {"DOORKIT_HOST", c.host},
             {"DOORKIT_PEER", std::to_string(master)},
             {"DOORKIT_LOG", "calls.log"},
             {"LD_PRELOAD", NULL_MODEM_SHIM}};
    // The shim comes before a sanitizer's runtime, which then must not mind.
    const char* asan = std::getenv("ASAN_OPTIONS");
    s.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    for (const auto& [k, v] : c.modem) s.env[k] = v;
    s.handed_fds = {master};
    return run_binary(s);
}

void check_call(const Case& c, const scenario::Observed& o) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
    EXPECT_EQ(o.screen_text().find("Now - on to the Door"), std::string::npos) << o.screen_text();
    EXPECT_NE(o.log.find("CARRIER LOST!!\n"), std::string::npos) << o.log;
    ASSERT_TRUE(o.files.count("calls.log"));
    const std::string& calls = o.files.at("calls.log");
    // A modem's carrier says nothing more than that it went.
    EXPECT_NE(calls.find(": carrier lost\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("close: logoff \"CARRIER LOST!!\", exit code 0\n"), std::string::npos) << calls;
    const long ended_ms = o.number("host_ms");
    EXPECT_GE(ended_ms, c.ends_from_ms);
    EXPECT_LE(ended_ms, c.ends_by_ms);
    if (c.on_hook) {
        ASSERT_GE(o.caller.size(), 5u);
        EXPECT_EQ(o.caller.substr(o.caller.size() - 5), "ATH1\r");
    } else {
        EXPECT_EQ(o.caller.find("ATH1"), std::string::npos);
    }
    if (c.screen_bytes > 100000) {
        EXPECT_LT(o.caller.size(), c.screen_bytes);
    }
}

}  // namespace

TEST(DeviceLine, CarrierDroppedWhileTheDoorWaitsIsLostAtTheTenthSample) {
    // The sample door would sleep to the next minute mark at its prompt,
    // and PELMORAX to the end of its pause; PELMORAX's 1 MB screen to a
    // caller reading 20 KB a second is held by CTS. After the pause (12 s)
    // PELMORAX takes the modem off hook: DTR down 2 s, up 1 s, "ATH1\r".
    const long pause_end = 12000, off_hook = 3000;
    const Case cases[] = {
        {"at the sample door's prompt", SAMPLEDOOR_BINARY, false, "5000:DTR=0", {}, 2000, 5000,
         5000 + kTenthSampleSoonestMs, 5000 + kTenthSampleLatestMs, false},
        // Five seconds before its end: the tenth sample still falls inside.
        {"in PELMORAX's pause", PELMORAX_BINARY, false, "7000:DTR=0", {}, 2000, 7000, pause_end + off_hook,
         pause_end + off_hook + 100, true},
        {"during PELMORAX's display", PELMORAX_BINARY, false, "0:READ=20000,2000:DTR=0", {}, 1 << 20, 2000,
         2000 + kTenthSampleSoonestMs + pause_end + off_hook, 2000 + kTenthSampleLatestMs + pause_end + off_hook + 100,
         true},
    };
    for (const Case& c : cases) check_call(c, call_on_device(c));
}

// On the real clock the modem hangs up by itself while the door sleeps at
// its prompt, with nothing else to wake it: the port's own word on its
// lines (TIOCMIWAIT) wakes it, or, where the driver cannot give it, a look
// at the port every 9 ticks. Both calls run at once.
TEST(DeviceLine, AModemHangingUpWhileTheDoorSleepsWakesIt) {
    const long drop = 3000, slack = 500;
    const Case cases[] = {
        {"a port that says when its lines move", SAMPLEDOOR_BINARY, true, "", {{"NULL_MODEM_DROP_MS", "3000"}}, 2000,
         drop, drop + kTenthSampleSoonestMs, drop + kTenthSampleLatestMs + slack, false},
        {"a port that cannot", SAMPLEDOOR_BINARY, true, "",
         {{"NULL_MODEM_DROP_MS", "3000"}, {"NULL_MODEM_NO_WAIT", "1"}}, 2000, drop, drop + kTenthSampleSoonestMs,
         drop + kLookedAtLatestMs + slack, false},
    };
    std::future<scenario::Observed> calls[2];
    for (int i = 0; i < 2; ++i) calls[i] = std::async(std::launch::async, call_on_device, cases[i]);
    for (int i = 0; i < 2; ++i) check_call(cases[i], calls[i].get());
}
