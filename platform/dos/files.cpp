#include "platform/dos/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace pc {

namespace {

// The longest a write to a device handle waits for room.
constexpr int64_t kDeviceRoomWaitMs = 250;

int64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

std::vector<int> handles;  // DOS handle - first_file_handle -> host descriptor, -1 free

// Why the host refused the most recent open or create, for messages.
std::string refusal;

void fail(Regs& r, uint16_t code) {
    r.ax.x = code;
    r.flags |= flag::carry;
}

// A refused open or create: the DOS error, and the host's reason in words.
void refuse(Regs& r, uint16_t code, const char* reason) {
    refusal = reason;
    fail(r, code);
}

// The host's reason for a failed call, as errno says it: the few a sysop
// meets at a door's drop file in words of our own, any other in the C
// library's, lower-cased to sit after a colon.
std::string errno_reason() {
    switch (errno) {
        case ENOENT:
        case ENOTDIR: return "no such file";
        case EACCES:
        case EPERM: return "permission denied";
        case EISDIR: return "a directory";
        default: break;
    }
    std::string text = std::strerror(errno);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

void refuse_for_errno(Regs& r, uint16_t code) {
    const std::string reason = errno_reason();
    refuse(r, code, reason.c_str());
}

void succeed(Regs& r, uint16_t ax) {
    r.ax.x = ax;
    r.flags &= static_cast<uint16_t>(~flag::carry);
}

int host_fd(uint16_t handle) {
    if (handle < first_file_handle) return -1;
    const size_t i = handle - first_file_handle;
    return i < handles.size() ? handles[i] : -1;
}

uint16_t errno_to_dos() {
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return dos_error::file_not_found;
        case EMFILE:
        case ENFILE:
            return dos_error::too_many_files;
        default:
            return dos_error::access_denied;
    }
}

// DOS names are not case sensitive, and DOS programs upper-case paths freely.
// On a case-sensitive host the path as written wins whenever it exists; only
// a path that does not exist is looked up component by component, ignoring
// case. In each directory a component spelt exactly wins over other
// spellings; among several other spellings the lowest in byte order is
// taken, so the same directory always gives the same file.
std::string host_path(const char* dos_path) {
    std::string path = dos_path ? dos_path : "";
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) == 0) return path;
    std::string resolved = path[0] == '/' ? "/" : "";
    size_t pos = path[0] == '/' ? 1 : 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        const std::string dir = resolved.empty() ? "." : resolved;
        std::string name = part;
        if (::stat((dir + "/" + part).c_str(), &st) != 0) {
            if (DIR* d = opendir(dir.c_str())) {
                bool found = false;
                while (dirent* e = readdir(d)) {
                    const bool lower = !found || std::strcmp(e->d_name, name.c_str()) < 0;
                    if (lower && strcasecmp(e->d_name, part.c_str()) == 0) {
                        name = e->d_name;
                        found = true;
                    }
                }
                closedir(d);
            }
        }
        if (!resolved.empty() && resolved.back() != '/') resolved += '/';
        resolved += name;
    }
    return resolved;
}

// An open-file-description lock over the whole file: held by the open file
// itself, like flock, so it lasts while the handle is open and is not lost
// when some other descriptor of the file is closed.
struct flock whole_file(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    return l;
}

// Deny-all: the exclusive flock and an OFD lock (a write lock when the file
// is open for writing), so that neither kind of locker gets in meanwhile.
bool take_locks(int fd, int flags) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct flock l = whole_file((flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK);
    return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Every other sharing mode takes no lock, but is refused while someone holds
// an exclusive flock or a POSIX write lock on the file.
bool nobody_holds(int fd) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return false;
    flock(fd, LOCK_UN);
    struct flock l = whole_file(F_RDLCK);
    return fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type == F_UNLCK;
}

uint16_t new_handle(Regs& r, int fd) {
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i] < 0) {
            handles[i] = fd;
            return static_cast<uint16_t>(first_file_handle + i);
        }
    }
    if (handles.size() + first_file_handle > 0xFFFF) {
        ::close(fd);
        refuse(r, dos_error::too_many_files, "too many open files");
        return 0;
    }
    handles.push_back(fd);
    return static_cast<uint16_t>(first_file_handle + handles.size() - 1);
}

}  // namespace

void reset_dos_files() {
    for (const int fd : handles)
        if (fd >= 0) close(fd);
    handles.clear();
    refusal.clear();
}

void dos_open(Regs& r) {
    const std::string path = host_path(static_cast<const char*>(r.ptr));
    const uint8_t mode = r.ax.l();
    int flags = O_RDONLY;
    if ((mode & 0x07) == open_mode::write) flags = O_WRONLY;
    if ((mode & 0x07) == open_mode::read_write) flags = O_RDWR;
    // Not blocking, so that a FIFO with no writer does not hold the open up.
    // What is opened for reading must be a regular file, as DOS files are: a
    // FIFO, a device or a directory is refused before anything is read from
    // it. Opened for writing only, a FIFO or a device is a DOS device handle
    // (a log on a pipe to a logger): kept, taking no lock, and still not
    // blocking, so that a reader who stops reading holds a write a moment
    // at most (dos_write_file).
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return refuse_for_errno(r, errno_to_dos());
    struct stat st {};
    const bool fstat_ok = ::fstat(fd, &st) == 0;
    const bool regular = fstat_ok && S_ISREG(st.st_mode);
    const bool device = fstat_ok && flags == O_WRONLY && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
    if (!regular && !device) {
        ::close(fd);
        const bool directory = fstat_ok && S_ISDIR(st.st_mode);
        return refuse(r, dos_error::access_denied, directory ? "a directory" : "not a regular file");
    }
    bool held = false;
    if (regular) held = (mode & 0x70) == open_mode::deny_all ? !take_locks(fd, flags) : !nobody_holds(fd);
    if (held) {
        ::close(fd);
        return refuse(r, dos_error::sharing_violation, "locked by another program");
    }
    const uint16_t h = new_handle(r, fd);
    if (h) succeed(r, h);
}

// Create-new: refused when the name exists, so two creators never truncate
// each other's file.
void dos_create_new(Regs& r) {
    const std::string path = host_path(static_cast<const char*>(r.ptr));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return refuse_for_errno(r, errno == EEXIST ? dos_error::file_exists : errno_to_dos());
    const uint16_t h = new_handle(r, fd);
    if (h) succeed(r, h);
}

const char* last_file_error() { return refusal.c_str(); }

void dos_close(Regs& r) {
    const int fd = host_fd(r.bx.x);
    if (fd < 0) return fail(r, dos_error::invalid_handle);
    ::close(fd);
    handles[r.bx.x - first_file_handle] = -1;
    succeed(r, 0);
}

void dos_read(Regs& r) {
    const int fd = host_fd(r.bx.x);
    if (fd < 0) return fail(r, dos_error::invalid_handle);
    size_t done = 0;
    auto* buf = static_cast<uint8_t*>(r.ptr);
    while (done < r.cx.x) {
        const ssize_t n = ::read(fd, buf + done, r.cx.x - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(r, dos_error::access_denied);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    succeed(r, static_cast<uint16_t>(done));
}

void dos_write_file(Regs& r) {
    const int fd = host_fd(r.bx.x);
    if (fd < 0) return fail(r, dos_error::invalid_handle);
    size_t done = 0;
    const auto* buf = static_cast<const uint8_t*>(r.ptr);
    int64_t give_up_ms = -1;
    while (done < r.cx.x) {
        const ssize_t n = ::write(fd, buf + done, r.cx.x - done);
        if (n < 0 && errno == EINTR) continue;
        // A device handle's reader has no room: a while for it, then the
        // write fails as on a full disk.
        if (n < 0 && errno == EAGAIN) {
            if (give_up_ms < 0) give_up_ms = monotonic_ms() + kDeviceRoomWaitMs;
            const int64_t left = give_up_ms - monotonic_ms();
            if (left > 0) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, static_cast<int>(left));
                continue;
            }
        }
        if (n <= 0) return fail(r, dos_error::access_denied);
        done += static_cast<size_t>(n);
    }
    succeed(r, static_cast<uint16_t>(done));
}

void dos_seek(Regs& r) {
    const int fd = host_fd(r.bx.x);
    if (fd < 0) return fail(r, dos_error::invalid_handle);
    // CX:DX is a signed 32-bit offset.
    const auto offset = static_cast<int32_t>((uint32_t{r.cx.x} << 16) | r.dx.x);
    int whence = SEEK_SET;
    if (r.ax.l() == 1) whence = SEEK_CUR;
    if (r.ax.l() == 2) whence = SEEK_END;
    if (r.ax.l() > 2) return fail(r, dos_error::invalid_function);
    off_t pos = ::lseek(fd, offset, whence);
    if (pos < 0 && errno == ESPIPE) pos = 0;  // a device handle: DOS answers position 0
    if (pos < 0 || pos > 0xFFFFFFFFll) return fail(r, dos_error::invalid_function);
    r.dx.x = static_cast<uint16_t>(static_cast<uint64_t>(pos) >> 16);
    succeed(r, static_cast<uint16_t>(pos & 0xFFFF));
}

}  // namespace pc
