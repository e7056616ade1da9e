// The socket console's listening socket: viewers taken in as they connect,
// the host telling of a connection with SIGIO where it can, so that a door
// with no viewer makes no call for its listener at a wake-up. Only the
// door's own user and root may attach (the peer's credentials checked), at
// most kMostViewers at once; anyone else is closed at once, said on standard
// error and noted for the call log. The socket file goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/link.h"

struct pollfd;

namespace pc {

class ViewerListener {
public:
    static constexpr size_t kMostViewers = 16;

    // Listening on `fd`, the socket file at `path`; what it refuses is told
    // to `reports`, at `clock`'s time of day.
    ViewerListener(int fd, std::string path, ConsoleReports& reports, Clock& clock);
    ~ViewerListener() { close(); }
    ViewerListener(const ViewerListener&) = delete;
    ViewerListener& operator=(const ViewerListener&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // A pass at `now` (`look`: one at which the console looks at its
    // viewers): the viewers let in beside the `attached` ones, as
    // non-blocking descriptors, into `joined`.
    void take_viewers(uint64_t now, bool look, size_t attached, std::vector<int>& joined);
    // The listener for a wait to poll, while descriptors are not short.
    void add_poll_fd(std::vector<pollfd>& fds, uint64_t now) const;
    // No more viewers: the socket closed and its file removed.
    void close();

private:
    void accept_viewers(uint64_t now, size_t attached, std::vector<int>& joined);
    void refused(bool known, unsigned uid, long pid);

    int fd_;
    const std::string path_;
    ConsoleReports& reports_;
    Clock& clock_;
    const bool signalled_;  // the host signals connections (SIGIO)
    uint64_t next_listen_ns_ = 0;
    uint64_t paused_until_ = 0;
};

}  // namespace pc
