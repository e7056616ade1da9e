// Lines for whoever started the door, on the host's standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host/line_backends.h"
#include "platform/host/write_all.h"
#include "platform/machine.h"

namespace pc {

namespace {

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The host descriptors the caller's line is on: stdin and stdout for
// "stdio", N for "fd:N" (either after "telnet:"); none for other lines.
bool on_callers_line(int fd, const std::string& line) {
    std::string kind = line.rfind("telnet:", 0) == 0 ? line.substr(7) : line;
    if (kind == "stdio") return same_file(fd, 0) || same_file(fd, 1);
    if (kind.rfind("fd:", 0) == 0) {
        char* end = nullptr;
        const long n = std::strtol(kind.c_str() + 3, &end, 10);
        return end && *end == '\0' && n >= 0 && n <= 1024 && same_file(fd, static_cast<int>(n));
    }
    return false;
}

}  // namespace

void host_report(const char* line) {
    constexpr int kStderr = 2;
    constexpr int kConsoleOut = 1;  // the terminal console draws on standard output
    Machine& m = machine();
    if (m.sysop_terminal() && same_file(kStderr, kConsoleOut)) return;
    if (on_callers_line(kStderr, m.config().line)) return;
    if (handle_line_fd() >= 0 && same_file(kStderr, handle_line_fd())) return;
    std::string text = line ? line : "";
    text += '\n';
    write_all(kStderr, text.data(), text.size());
}

void host_report_at_end(const char* line) {
    Machine& m = machine();
    std::string text = line ? line : "";
    text += '\n';
    m.add_final_hook([&m, text] {
        constexpr int kStderr = 2;
        if (on_callers_line(kStderr, m.config().line)) return;
        if (handle_line_fd() >= 0 && same_file(kStderr, handle_line_fd())) return;
        write_all(kStderr, text.data(), text.size());
    });
}

}  // namespace pc
