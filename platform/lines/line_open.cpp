// The caller's line the settings name, opened as a host line.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/lines/lines.h"

namespace pc {

namespace {

// A stdio line never comes here, since open_host_line gives it descriptors 0 and 1 itself; here it
// would end as an unknown kind.
int open_descriptor(const LineSetting& line, const Ending& ending, std::string& error) {
    switch (line.kind) {
        case LineSetting::Kind::fd:
            // F_GETFD only reads the descriptor's flags, so a number that isn't open is caught
            // here without disturbing one that is.
            if (fcntl(line.fd, F_GETFD) < 0) {
                error = "no such descriptor";
                return -1;
            }
            return line.fd;
        case LineSetting::Kind::tcp: return tcp_connect(line.host, line.port, error);
        case LineSetting::Kind::listen: return tcp_accept_one(line.host, line.port, ending, error);
        case LineSetting::Kind::device: {
            // O_NONBLOCK keeps the open of a serial port from waiting for carrier, and O_NOCTTY
            // keeps a terminal from becoming the process's controlling one.
            const int fd = open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) error = std::strerror(errno);
            return fd;
        }
        default: error = "unknown kind of line"; return -1;
    }
}

}  // namespace

std::unique_ptr<SerialLine> open_host_line(const LineSetting& line, const HostLink& link, std::string& error,
                                           bool ask_charset) {
    // A modem's carrier may blip; any other line's end is certain.
    const bool certain = !line.modem_carrier();
    std::unique_ptr<SerialLine> opened;
    if (line.kind == LineSetting::Kind::stdio) {
        opened = make_fd_line(0, 1, certain, link);
    } else {
        const int fd = open_descriptor(line, link.ending, error);
        if (fd < 0) return nullptr;
        opened = make_fd_line(fd, fd, certain, link);
    }
    // The telnet layer takes over the opened line; with true it queues its offers at once, and
    // they go out at its first push. Without telnet, ask_charset has no effect.
    return line.telnet ? make_telnet_line(std::move(opened), true, ask_charset) : std::move(opened);
}

}  // namespace pc
