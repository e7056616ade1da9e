// Writing to a host descriptor whose reader may stop reading (the sysop's
// terminal, standard error, a pipe to a logger) without ever waiting longer
// than the door chooses.
//
// A terminal, a pipe or FIFO and any other character device is written
// through an open file description of the door's own, opened anew with
// O_NONBLOCK, so that the flag never reaches the processes that share the
// inherited descriptor (the sysop's shell, the board). A socket is written
// with MSG_DONTWAIT. A regular file never waits for a reader and is written
// as it is. Where no description of its own can be had (a terminal of
// another user's, say), the shared one is made non-blocking while this
// holds it and gets its own flags back at release().
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace pc {

class UnblockedOutput {
public:
    UnblockedOutput() = default;
    explicit UnblockedOutput(int fd) { open(fd); }
    ~UnblockedOutput() { release(); }
    UnblockedOutput(const UnblockedOutput&) = delete;
    UnblockedOutput& operator=(const UnblockedOutput&) = delete;

    // Writes to `fd` from now on (what was held before is released).
    void open(int fd);
    // The descriptor written, to be polled for POLLOUT; -1 when none.
    int fd() const { return fd_; }

    // Writes what the file takes now, without waiting: the bytes written,
    // 0 when it takes none now, -1 when it takes no more (an error: a
    // terminal hung up, a pipe with no reader, a full disk). Only write()
    // or send(): a signal handler may call it.
    ssize_t write_now(const void* data, size_t size) const;
    // Writes all `size` bytes, waiting at most `timeout_ms` in all for room;
    // false when some were not written.
    bool write_within(const void* data, size_t size, int timeout_ms) const;

    // Closes the description of its own, or gives the shared one its flags
    // back. Only close() and fcntl(): a signal handler may call it.
    void release();

private:
    int fd_ = -1;
    bool own_ = false;          // fd_ is a description of the door's own
    bool socket_ = false;       // written with send(MSG_DONTWAIT)
    int borrowed_flags_ = -1;   // the shared description's flags, to give back
};

}  // namespace pc
