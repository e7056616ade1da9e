// Many callers at once, as on a busy board: each real door shows a large
// screen to a caller on a socket who reads it at a pace of his own and
// pauses now and then, so that every door's line drops and raises CTS over
// and over. Every caller must get every byte, in order, and every door end
// by itself. Each door runs on its own simulated clock, its caller scripted
// inside it, so that nothing waits on the wall clock.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/dropfiles.h"
#include "tests/runner.h"

using scenario::run_binary;
using scenario::Scenario;

namespace {

std::string screen() {
    std::string s;
    for (int i = 0; s.size() < (1u << 20); ++i)
        s += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + " of the screen\r\n";
    return s;
}

// Caller `i`'s pace and pauses, all different.
std::string reader_script(int i) {
    const auto at = [](long ms) { return std::to_string(ms); };
    const long pace = 150000 + 7919L * i;
    const long pause_at = 1500 + 97L * i, resume_at = pause_at + 300 + 31L * i;
    return "0:READ=" + std::to_string(pace) + "," + at(pause_at) + ":STALL," + at(resume_at) +
           ":READ=" + std::to_string(pace / 2 + 1);
}

}  // namespace

TEST(ManyCallers, EveryCallerGetsTheWholeScreenAndEveryDoorEnds) {
    constexpr int kCallers = 48;
    const std::string shown = screen();
    std::vector<scenario::Observed> seen(kCallers);
    std::vector<std::thread> doors;
    for (int i = 0; i < kCallers; ++i) {
        doors.emplace_back([&, i] {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
            Scenario s;
            s.machine.log_ports = false;
            s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
            s.files["BBS.PEL"] = s.files["BBSG.PEL"] = shown;
            s.args = {"DOOR.SYS"};
            s.stdin_fd = s.stdout_fd = fds[0];
            s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_HOST", reader_script(i)},
                     {"DOORKIT_PEER", std::to_string(fds[1])}};
            s.handed_fds = {fds[1]};
            seen[static_cast<size_t>(i)] = run_binary(s);
            close(fds[0]);
        });
    }
    for (auto& d : doors) d.join();
    for (int i = 0; i < kCallers; ++i) {
        SCOPED_TRACE("caller " + std::to_string(i) + ", " + reader_script(i));
        const auto& o = seen[static_cast<size_t>(i)];
        EXPECT_EQ(o.exit_code, 0) << o.log;
        EXPECT_NE(o.caller.find(shown), std::string::npos) << "got " << o.caller.size() << " bytes";
        EXPECT_NE(o.caller.find("Now - on to the Door...Please Wait"), std::string::npos);
        EXPECT_EQ(o.screen_text().find("Keyboard Timeout"), std::string::npos) << o.screen_text();
    }
}
