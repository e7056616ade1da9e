// DOORKIT_LINE texts: checked, and opened as host lines.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/line_backends.h"

namespace pc {

namespace {

// rfind with start position 0 can match only at the very front, so a prefix further along the text
// does not count.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "HOST:PORT", the port after the last colon (so that a bracketless IPv6
// host keeps its colons).
bool split_host_port(const std::string& text, std::string& host, std::string& port) {
    // "::1:23" gives host "::1" and port "23"; "[::1]:23" gives the same once the brackets are
    // off.
    const auto colon = text.rfind(':');
    // A missing colon or an empty port fails, while an empty host as in ":23" passes and is left
    // to the resolver.
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = text.substr(colon + 1);
    return true;
}

}  // namespace

// Judges the spelling alone and opens nothing: an empty result means the text is well formed, yet
// open_host_line can still fail on it, for instance when the descriptor N is not open.
std::string line_name_problem(const std::string& line_name) {
    std::string name = line_name;
    while (starts_with(name, "telnet:")) name = name.substr(7);
    std::string host, port;
    if (name == "stdio" || starts_with(name, "/")) return "";
    if (starts_with(name, "fd:")) {
        const std::string n = name.substr(3);
        // Digits only, at least one, so "fd:" and "fd:-1" are both refused here.
        return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos ? "" : "bad value (expected fd:N)";
    }
    // The prefix is known by now, so the first letter is enough to choose how much to cut: 7
    // characters for "listen:", 4 for "tcp:".
    if (starts_with(name, "tcp:") || starts_with(name, "listen:"))
        return split_host_port(name.substr(name[0] == 'l' ? 7 : 4), host, port) ? "" : "bad value (expected HOST:PORT)";
    return "unknown kind of line (expected stdio, fd:N, tcp:HOST:PORT, listen:HOST:PORT or a device path, each "
           "also after telnet:)";
}

// Calls itself for what follows "telnet:", so the innermost line is opened first and each prefix
// wraps one more telnet layer around it. When the inner open fails, its `error` stands and null
// passes outward.
std::unique_ptr<SerialLine> open_host_line(const std::string& line_name, std::string& error) {
    if (starts_with(line_name, "telnet:")) {
        auto inner = open_host_line(line_name.substr(7), error);
        return inner ? make_telnet_line(std::move(inner)) : nullptr;
    }
    if (line_name == "stdio") return make_fd_line(0, 1);
    if (starts_with(line_name, "fd:")) {
        char* end = nullptr;
        const long fd = std::strtol(line_name.c_str() + 3, &end, 10);
        // Refuses text without digits, anything left after the number, a negative number, and a
        // descriptor that F_GETFD finds is not open.
        if (end == line_name.c_str() + 3 || *end || fd < 0 || fcntl(static_cast<int>(fd), F_GETFD) < 0) {
            error = "no such descriptor";
            return nullptr;
        }
        return make_fd_line(static_cast<int>(fd), static_cast<int>(fd));
    }
    std::string host, port;
    if (starts_with(line_name, "tcp:") || starts_with(line_name, "listen:")) {
        const bool listen = line_name[0] == 'l';
        if (!split_host_port(line_name.substr(listen ? 7 : 4), host, port)) {
            error = "expected HOST:PORT";
            return nullptr;
        }
        const int fd = listen ? tcp_accept_one(host, port, error) : tcp_connect(host, port, error);
        return fd >= 0 ? make_fd_line(fd, fd) : nullptr;
    }
    if (starts_with(line_name, "/")) {
        // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal,
        // O_NONBLOCK keeps the open of a serial port from waiting for carrier, and O_CLOEXEC keeps
        // the descriptor out of programs the door runs.
        const int fd = open(line_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        return make_fd_line(fd, fd);
    }
    error = "unknown kind of line";
    return nullptr;
}

}  // namespace pc
