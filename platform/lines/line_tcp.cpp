// TCP lines: connect to the caller's side, or wait for one caller.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/lines/lines.h"

namespace pc {

namespace {

addrinfo* resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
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

// Someone trying the door by hand must learn where to connect (the port the
// system chose, when asked for port 0).
void say_where(int listener) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    const bool v6 = addr.ss_family == AF_INET6;
    std::fprintf(stderr, "Waiting for the caller on %s%s%s:%s\n", v6 ? "[" : "", host, v6 ? "]" : "", port);
}

volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// Nobody may be coming: the host's SIGTERM or SIGHUP, or the sysop's Ctrl-C
// at the terminal, gives up the wait, and the door goes on without a line.
int wait_for_caller(int listener, const Ending& ending, std::string& error) {
    struct sigaction take {}, old {};
    take.sa_handler = on_interrupt;
    sigemptyset(&take.sa_mask);
    interrupted = 0;
    sigaction(SIGINT, &take, &old);
    // The signals are held between the test of their flags and the wait, so
    // that one arriving in between still ends the wait.
    sigset_t held, waiting;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &waiting);
    say_where(listener);
    int fd = -1;
    for (;;) {
        if (interrupted || ending.hangup_seen() || ending.termination_requested()) {
            error = "the wait for a caller was given up";
            break;
        }
        pollfd p{listener, POLLIN, 0};
        if (ppoll(&p, 1, nullptr, &waiting) > 0) fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) break;
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            error = std::strerror(errno);
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &waiting, nullptr);
    sigaction(SIGINT, &old, nullptr);
    return fd;
}

}  // namespace

int tcp_connect(const std::string& host, const std::string& port, std::string& error) {
    addrinfo* list = resolve(host, port, false, error);
    if (!list) return -1;
    int fd = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        error = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd >= 0) no_delay(fd);
    return fd;
}

int tcp_accept_one(const std::string& host, const std::string& port, const Ending& ending, std::string& error) {
    addrinfo* list = resolve(host, port, true, error);
    if (!list) return -1;
    int listener = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        listener = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (listener < 0) continue;
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(listener, a->ai_addr, a->ai_addrlen) == 0 && listen(listener, 1) == 0) break;
        error = std::strerror(errno);
        close(listener);
        listener = -1;
    }
    freeaddrinfo(list);
    if (listener < 0) return -1;
    const int fd = wait_for_caller(listener, ending, error);
    close(listener);
    if (fd >= 0) no_delay(fd);
    return fd;
}

}  // namespace pc
