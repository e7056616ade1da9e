// TCP lines: connect to the caller's side, or wait for one caller.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line_backends.h"

namespace pc {

namespace {

// The caller owns the returned list and must release it with freeaddrinfo; on nullptr, `error`
// holds the resolver's text and there is nothing to free.
addrinfo* resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    // With no host, getaddrinfo gives the wildcard address when `passive` is set, so ":2323"
    // listens on every interface, and the loopback address otherwise.
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        error = gai_strerror(rc);
        return nullptr;
    }
    return list;
}

// Characters go out as the door sends them, not gathered by Nagle's rule.
void no_delay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

int tcp_connect(const std::string& host, const std::string& port, std::string& error) {
    addrinfo* list = resolve(host, port, false, error);
    if (!list) return -1;
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects, so a host with both IPv6 and
    // IPv4 addresses can still be reached by the second.
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        // errno is read before close, which may change it.
        error = std::strerror(errno);
        close(fd);
        // Without this reset, a failure on the last address would return the number of a closed
        // descriptor.
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd >= 0) no_delay(fd);
    return fd;
}

int tcp_accept_one(const std::string& host, const std::string& port, std::string& error) {
    addrinfo* list = resolve(host, port, true, error);
    if (!list) return -1;
    int listener = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        listener = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (listener < 0) continue;
        const int one = 1;
        // Lets bind succeed while connections of an earlier run on this port are still in
        // TIME_WAIT.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(listener, a->ai_addr, a->ai_addrlen) == 0 && listen(listener, 1) == 0) break;
        error = std::strerror(errno);
        close(listener);
        listener = -1;
    }
    freeaddrinfo(list);
    if (listener < 0) return -1;
    int fd = -1;
    do {
        // Blocks until a caller connects; a signal that interrupts the wait only starts it again.
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) error = std::strerror(errno);
    // One caller is all this takes, so the port stops listening as soon as accept4 is done,
    // whether it succeeded or failed.
    close(listener);
    if (fd >= 0) no_delay(fd);
    return fd;
}

}  // namespace pc
