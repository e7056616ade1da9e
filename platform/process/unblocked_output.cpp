/*
 * Chooses by the descriptor's type how to write without waiting for a reader, and builds a wait
 * with a deadline on top. open() settles fd_ and how it is held, write_now() writes what fits, and
 * write_within() repeats that, with poll() between, until all is written or time is up. release()
 * undoes only what open() did, so the caller's own descriptor is never closed here.
 */
#include "platform/process/unblocked_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace pc {

namespace {

int64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

void UnblockedOutput::open(int fd) {
    release();
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return;
    if (S_ISSOCK(st.st_mode)) {
        fd_ = fd;
        socket_ = true;
        return;
    }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        fd_ = fd;
        return;
    }
    // The same file, through a description of our own. A FIFO whose reader
    // has gone refuses this (ENXIO), and a write to it would fail anyway.
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            fd_ = own;
            own_ = true;
            return;
        }
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    fd_ = fd;
    // Flags that are non-blocking already are not borrowed: borrowed_flags_ stays -1, and
    // release() leaves them alone.
    if (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) borrowed_flags_ = flags;
}

ssize_t UnblockedOutput::write_now(const void* data, size_t size) const {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t n = socket_ ? send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd_, data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A full buffer gives 0, not -1, so that write_within() knows to wait rather than give up.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool UnblockedOutput::write_within(const void* data, size_t size, int timeout_ms) const {
    const auto* p = static_cast<const char*>(data);
    const int64_t until = monotonic_ms() + timeout_ms;
    while (size > 0) {
        const ssize_t n = write_now(p, size);
        if (n < 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        if (size == 0) break;
        if (n > 0) continue;
        // With a timeout of 200 ms and 150 gone, poll() waits at most 50. Its result is not
        // needed: the next write_now() and the deadline decide.
        const int64_t left = until - monotonic_ms();
        if (left <= 0) return false;
        pollfd w{fd_, POLLOUT, 0};
        poll(&w, 1, static_cast<int>(left));
    }
    return true;
}

void UnblockedOutput::release() {
    if (own_) close(fd_);
    if (borrowed_flags_ >= 0) fcntl(fd_, F_SETFL, borrowed_flags_);
    fd_ = -1;
    own_ = socket_ = false;
    borrowed_flags_ = -1;
}

}  // namespace pc
