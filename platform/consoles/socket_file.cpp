#include "platform/consoles/socket_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/process/signals.h"

namespace pc {

namespace {

constexpr int kBacklog = 16;

// The file made, for removal from any exit path (signal handlers included).
char made_path[sizeof(sockaddr_un::sun_path)];
dev_t made_dev = 0;
ino_t made_ino = 0;
volatile std::sig_atomic_t made = 0;

struct sigaction quit_before {};

void on_quit(int sig) {
    remove_console_socket();
    sigaction(sig, &quit_before, nullptr);
    std::raise(sig);
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Whether a door answers on the socket file at `addr`: errno says why not.
bool answers(const sockaddr_un& addr) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // A listener whose backlog is full is still there (EAGAIN).
    const bool live =
        connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    const int why = errno;
    close(fd);
    errno = why;
    return live;
}

}  // namespace

std::string console_socket_path(const std::string& pattern, const std::string& node) {
    std::string name;
    for (char c : node) {
        if (c == ' ') continue;
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                           c == '_';
        name += plain ? c : '_';
    }
    if (name.empty()) name = "0";
    std::string path;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'N' || pattern[i + 1] == '%')) {
            path += pattern[++i] == 'N' ? name : "%";
            continue;
        }
        path += pattern[i];
    }
    return path;
}

int listen_at(const std::string& path, std::string& problem) {
    sockaddr_un addr;
    if (!fill_address(path, addr)) {
        problem = path.empty() ? "no path" : "the path is too long for a socket";
        return -1;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            problem = "something other than a socket is there";
            return -1;
        }
        if (answers(addr)) {
            problem = "another door's console answers there";
            return -1;
        }
        if (errno != ECONNREFUSED) {
            problem = std::strerror(errno);
            return -1;
        }
        // Left by a door that was killed: nobody listens any more.
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    // The file is made with this mode at once: nobody else can connect in
    // the moment between making it and setting its mode. The door has one
    // thread, so nothing else makes a file meanwhile.
    const mode_t umask_before = umask(0177);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    const int bind_errno = errno;
    umask(umask_before);
    if (!bound) {
        problem = bind_errno == EADDRINUSE ? "another door's console was made there meanwhile" : std::strerror(bind_errno);
        close(fd);
        return -1;
    }
    if (lstat(path.c_str(), &st) != 0 || listen(fd, kBacklog) != 0) {
        problem = std::strerror(errno);
        unlink(path.c_str());
        close(fd);
        return -1;
    }
    std::memcpy(made_path, path.c_str(), path.size() + 1);
    made_dev = st.st_dev;
    made_ino = st.st_ino;
    made = 1;
    // SIGTERM, SIGHUP and SIGINT end the call through the machine, whose
    // way out removes the file; SIGQUIT ends the process at once (unless the
    // host has it ignored, as it stays), and so does a fatal signal.
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        sigaction(SIGQUIT, nullptr, &quit_before);
        if (quit_before.sa_handler != SIG_IGN) {
            struct sigaction sa {};
            sa.sa_handler = on_quit;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGQUIT, &sa, nullptr);
        }
        host_signals::at_fatal_signal([](int) { remove_console_socket(); });
    }
    return fd;
}

void remove_console_socket() {
    if (!made) return;
    made = 0;
    struct stat st {};
    if (lstat(made_path, &st) == 0 && st.st_dev == made_dev && st.st_ino == made_ino) unlink(made_path);
}

}  // namespace pc
