// Signals at any instant: a board's SIGHUP, SIGTERM or SIGINT that is
// already there when the door starts ends it through its own handlers, never
// by the default action; a fatal signal still gives the sysop's terminal and
// the caller's pty their modes back, says so in the call log, and is the
// death the host sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::run_binary;
using scenario::Scenario;

namespace {

// A pty as a board or a sysop's terminal leaves it: cooked, echoing.
struct CookedPty {
    int master = -1, slave = -1;
    termios modes{};
    CookedPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        tcgetattr(slave, &modes);
    }
    ~CookedPty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool modes_as_before() const {
        termios now{};
        if (tcgetattr(slave, &now) != 0) return false;
        return now.c_iflag == modes.c_iflag && now.c_oflag == modes.c_oflag && now.c_cflag == modes.c_cflag &&
               now.c_lflag == modes.c_lflag && std::memcmp(now.c_cc, modes.c_cc, sizeof now.c_cc) == 0;
    }
};

// Takes what is drawn on a terminal as it comes, so that drawing never waits.
class Drain {
public:
    explicit Drain(int fd) : thread_([this, fd] {
        char buf[4096];
        while (!done_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got_.append(buf, static_cast<size_t>(n));
        }
    }) {}
    std::string stop() {
        done_ = true;
        thread_.join();
        return got_;
    }

private:
    std::atomic<bool> done_{false};
    std::string got_;
    std::thread thread_;
};

}  // namespace

// Not killed by the default action, nor left unheard, whether the signal
// is already there when the program starts or comes while its libraries
// start, before any constructor of the program has run: the hold comes
// first of all the program's own start-up. The door ends at once, as the
// signal ends a call later on (the front end with 1 for a call cut short,
// the sample door with 0), and the call log names the board's signal.
TEST(Signals, OneThereAtTheFirstInstantEndsTheDoorThroughItsOwnHandlers) {
    for (const int sig : {SIGHUP, SIGTERM, SIGINT}) {
        for (const bool front_end : {true, false}) {
            for (const bool as_libraries_start : {false, true}) {
                SCOPED_TRACE(std::string(strsignal(sig)) + (front_end ? ", the front end" : ", the sample door") +
                             (as_libraries_start ? ", as its libraries start" : ", there at exec"));
                fixtures::SocketPair line;
                ASSERT_GE(line.door, 0);
                Scenario s;
                s.program = front_end ? PELMORAX_BINARY : SAMPLEDOOR_BINARY;
                s.files["PCBOARD.SYS"] = fixtures::pcboard_newer().bytes;
                s.files["BBS.PEL"] = s.files["BBSG.PEL"] = s.files["SAMPLE.TXT"] = "A screen\r\n";
                s.args = {"PCBOARD.SYS"};
                s.stdin_fd = s.stdout_fd = line.door;
                s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_LOG", "calls.log"},
                         {"DOORKIT_PEER", std::to_string(line.caller)}};
                if (as_libraries_start) {
                    s.env["LD_PRELOAD"] = EARLY_SIGNAL_SHIM;
                    s.env["EARLY_SIGNAL"] = std::to_string(sig);
                    // The library comes before a sanitizer's runtime.
                    const char* asan = std::getenv("ASAN_OPTIONS");
                    s.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
                } else {
                    s.pending_signals = {sig};
                }
                s.handed_fds = {line.caller};
                s.expected_exit = front_end ? 1 : 0;
                const auto o = run_binary(s);
                line.caller = -1;  // closed once handed

                EXPECT_LE(o.number("host_ms"), 1000);
                const char* logoff = sig != SIGINT ? "CARRIER LOST!!"
                                     : front_end   ? "Now - on to the Door...Please Wait"
                                                   : "Returning to system, Please wait...";
                EXPECT_NE(o.screen_text().find(logoff), std::string::npos) << o.screen_text();
                EXPECT_EQ(o.caller.find("A screen"), std::string::npos) << o.caller;
                ASSERT_TRUE(o.files.count("calls.log"));
                const std::string& calls = o.files.at("calls.log");
                EXPECT_NE(calls.find("exit code"), std::string::npos) << calls;
                if (sig != SIGINT) {
                    EXPECT_NE(calls.find(std::string("carrier lost: SIG") + (sig == SIGHUP ? "HUP" : "TERM") +
                                         " from the host\n"),
                              std::string::npos)
                        << calls;
                }
            }
        }
    }
}

TEST(Signals, AFatalOneGivesTheTerminalsBackAndIsTheDeathTheHostSees) {
    for (const int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        CookedPty console, caller_line;
        ASSERT_GE(console.slave, 0);
        ASSERT_GE(caller_line.slave, 0);
        Scenario s;
        s.program = SAMPLEDOOR_BINARY;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
        s.files["SAMPLE.TXT"] = "A screen\r\n";
        s.args = {"DOOR.SYS"};
        s.stdin_fd = s.stdout_fd = console.slave;
        // Both ends of the caller's pty go to the door; copies kept here keep
        // the pty to be looked at afterwards.
        const int door_end = dup(caller_line.slave), caller_end = dup(caller_line.master);
        s.env = {{"DOORKIT_CONSOLE", "tty"},
                 {"DOORKIT_LINE", "fd:" + std::to_string(door_end)},
                 {"DOORKIT_LOG", "calls.log"},
                 {"DOORKIT_PEER", std::to_string(caller_end)},
                 {"DOORKIT_HOST", std::string("2000:") + (sig == SIGSEGV ? "SEGV" : "ABRT")}};
        s.handed_fds = {door_end, caller_end};
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer reports a SIGSEGV itself and ends the process
        // with its own exit code; the door's hooks ran first all the same.
        s.expected_exit = sig == SIGSEGV ? 1 : 128 + sig;
#else
        s.expected_exit = 128 + sig;
#endif
        Drain drawn(console.master);
        const auto o = run_binary(s);
        const std::string screen = drawn.stop();
        EXPECT_TRUE(console.modes_as_before());
        EXPECT_TRUE(caller_line.modes_as_before());
        // The door's screen was there, and the cursor shown again below it.
        EXPECT_NE(screen.find("Your"), std::string::npos) << screen;
        ASSERT_GE(screen.size(), 6u);
        EXPECT_EQ(screen.substr(screen.size() - 6), "\x1b[?25h");
        ASSERT_TRUE(o.files.count("calls.log"));
        EXPECT_NE(o.files.at("calls.log").find(std::string("SAMPLEDOOR 1.0 node 7: killed by ") +
                                               (sig == SIGSEGV ? "SIGSEGV" : "SIGABRT")),
                  std::string::npos)
            << o.files.at("calls.log");
    }
}
