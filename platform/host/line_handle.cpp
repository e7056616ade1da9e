// The caller's line named by the drop file: a connected socket the host
// leaves open for the door, on which it has already set telnet up.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/devices/uart.h"
#include "platform/host/line_backends.h"
#include "platform/machine.h"
#include "platform/pc_host.h"

namespace pc {

namespace {
int wired_handle = -1;
}  // namespace

int handle_line_fd() { return wired_handle; }

bool line_from_settings() {
    const MachineConfig& c = machine().config();
    return c.sim_line || !c.line.empty();
}

bool caller_line_wired() {
    const Uart* uart = machine().uart();
    return uart && uart->line();
}

const char* attach_line_handle(int32_t handle) {
    const int fd = static_cast<int>(handle);
    struct stat st {};
    if (handle < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return "no open descriptor";
    if (!S_ISSOCK(st.st_mode)) return "not a socket";
    int type = 0;
    socklen_t len = sizeof type;
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
        return "not a connected stream socket";
    Uart* uart = machine().uart();
    if (!uart) return "no serial card";
    // Programs the door runs (a DOS shell) must not hold the caller's line.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::unique_ptr<SerialLine> line = make_telnet_line(make_fd_line(fd, fd, true), false);
    line = with_terminal_layer(std::move(line), machine().config());
    uart->attach_line(std::move(line));
    wired_handle = fd;
    return nullptr;
}

}  // namespace pc
