#include "platform/consoles/program_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc {

namespace {

constexpr size_t kReadChunk = 4096;

void set_size(int fd, int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(fd, TIOCSWINSZ, &ws);
}

}  // namespace

bool ProgramTerminal::open(int rows, int cols) {
    typed_.clear();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[64];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0) ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    set_size(slave, rows, cols);
    master_ = master;
    slave_ = slave;
    return true;
}

void ProgramTerminal::close() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

void ProgramTerminal::resize(int rows, int cols) { set_size(master_, rows, cols); }

void ProgramTerminal::type(const uint8_t* data, size_t size) {
    const size_t room = kTypedHeld - std::min(kTypedHeld, typed_.size());
    typed_.append(reinterpret_cast<const char*>(data), std::min(room, size));
}

bool ProgramTerminal::relay(HeldOutput& out) {
    bool added = false;
    while (out.pending() < kOutputHeld) {
        char buf[kReadChunk];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.bytes().append(buf, static_cast<size_t>(n));
        added = true;
    }
    while (!typed_.empty()) {
        const ssize_t n = write(master_, typed_.data(), typed_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        typed_.erase(0, static_cast<size_t>(n));
    }
    return added;
}

void ProgramTerminal::add_poll_fd(std::vector<pollfd>& fds, const HeldOutput* out) const {
    short events = 0;
    if (out && out->pending() < kOutputHeld) events |= POLLIN;
    if (!typed_.empty()) events |= POLLOUT;
    if (events) fds.push_back(pollfd{master_, events, 0});
}

}  // namespace pc
