/*
 * Tells whether two descriptors, or a descriptor and a path, reach one object by comparing their
 * stat results; a failed stat answers false.
 */
#include "platform/process/descriptors.h"

#include <sys/stat.h>

namespace pc {

namespace {

bool same_stat(const struct stat& a, const struct stat& b) {
    // Device nodes with different inodes can name one terminal, so the device number decides.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && same_stat(sa, sb);
}

bool same_file(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && same_stat(a, b);
}

}  // namespace pc
