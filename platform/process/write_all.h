// Writing a whole buffer to a host descriptor.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pc {

// Writes all `size` bytes of `data` to `fd`, going on after a signal; false
// when the descriptor takes no more (an error, or a write of nothing). Only
// write() is called, so a signal handler may use it.
inline bool write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace pc
