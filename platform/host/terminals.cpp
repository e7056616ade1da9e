/*
 * Compares what fstat reports to tell whether two descriptors reach one file, and builds on that
 * to tell whether a descriptor leads to the caller. A failed stat counts as no match.
 */
#include "platform/host/terminals.h"

#include <sys/stat.h>

#include "platform/host/line_backends.h"
#include "platform/machine.h"

namespace pc {

namespace {

bool same_stat(const struct stat& a, const struct stat& b) {
    // Character devices are matched by the device they stand for, so two paths to one terminal
    // agree even when their inodes differ.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && same_stat(sa, sb);
}

bool on_callers_line(Machine& m, int fd) {
    const LineSetting& line = m.line_setting();
    if (handle_line_fd() >= 0 && same_file(fd, handle_line_fd())) return true;
    switch (line.kind) {
        case LineSetting::Kind::stdio: return same_file(fd, 0) || same_file(fd, 1);
        case LineSetting::Kind::fd: return same_file(fd, line.fd);
        case LineSetting::Kind::device: {
            struct stat a {}, b {};
            return ::fstat(fd, &a) == 0 && ::stat(line.path.c_str(), &b) == 0 && same_stat(a, b);
        }
        // The other kinds name no descriptor or path to compare, so only the handle check above
        // can match them.
        default: return false;
    }
}

}  // namespace pc
