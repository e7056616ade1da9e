#include "platform/consoles/viewer_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/consoles/console_notes.h"
#include "platform/consoles/socket_file.h"
#include "platform/time/clock.h"

namespace pc {

namespace {

// Where the host cannot signal a connection (no O_ASYNC), the listener is
// looked at after every wait and ten times a second by a door that never
// waits.
constexpr uint64_t kListenLookNs = 100'000'000;
constexpr uint64_t kListenPauseNs = 1'000'000'000;  // after a failed accept (no descriptor left)

// A viewer is connecting: the host says so with SIGIO. The listener is in
// the poll set still, so a connection that came just before a wait ends it.
volatile std::sig_atomic_t connecting = 0;

void on_connecting(int) { connecting = 1; }

// Asks the host for SIGIO on `fd`'s connections; false when it will not.
bool signal_connections(int fd) {
    struct sigaction sa {};
    sa.sa_handler = on_connecting;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && sigaction(SIGIO, &sa, nullptr) == 0 && fcntl(fd, F_SETOWN, getpid()) == 0 &&
           fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

std::string two(int n) {
    char b[4];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

std::string time_of_day(const DateTime& t) { return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second); }

}  // namespace

ViewerListener::ViewerListener(int fd, std::string path, ConsoleReports& reports, Clock& clock)
    : fd_(fd), path_(std::move(path)), reports_(reports), clock_(clock), signalled_(signal_connections(fd)) {
    // One may have come before the signal was asked for.
    connecting = 1;
}

void ViewerListener::take_viewers(uint64_t now, bool look, size_t attached, std::vector<int>& joined) {
    const bool listen = signalled_ ? connecting != 0 : look || now >= next_listen_ns_;
    if (!listen || now < paused_until_) return;
    next_listen_ns_ = now + kListenLookNs;
    accept_viewers(now, attached, joined);
}

// Until the listener has none left, or a pass's share has been taken (the
// signal's flag then stays up for the next pass).
void ViewerListener::accept_viewers(uint64_t now, size_t attached, std::vector<int>& joined) {
    connecting = 0;
    for (size_t i = 0; i < kMostViewers; ++i) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN) {
                paused_until_ = now + kListenPauseNs;
                connecting = 1;
            }
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
        if (!known || (cred.uid != geteuid() && cred.uid != 0)) {
            ::close(fd);
            refused(known, cred.uid, static_cast<long>(cred.pid));
            continue;
        }
        if (attached + joined.size() >= kMostViewers) {
            ::close(fd);
            say(reports_, path_, "a viewer was turned away: " + std::to_string(kMostViewers) + " are attached already");
            continue;
        }
        joined.push_back(fd);
    }
    connecting = 1;
}

void ViewerListener::refused(bool known, unsigned uid, long pid) {
    const std::string who =
        known ? "uid " + std::to_string(uid) + " (pid " + std::to_string(pid) + ")" : "a peer of unknown credentials";
    reports_.report("Console " + path_ + ": refused " + who + ": only the door's own user and root may attach");
    reports_.note("console " + path_ + ": refused " + who + " at " + time_of_day(clock_.local_time()));
}

void ViewerListener::add_poll_fd(std::vector<pollfd>& fds, uint64_t now) const {
    // Left out only while descriptors are short, so that its readiness does
    // not end every wait.
    if (now >= paused_until_) fds.push_back(pollfd{fd_, POLLIN, 0});
}

void ViewerListener::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    remove_console_socket();
}

}  // namespace pc
