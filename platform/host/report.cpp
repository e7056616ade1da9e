// Lines for whoever started the door, on the host's standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/line_backends.h"
#include "platform/host/terminals.h"
#include "platform/host/tty_console.h"
#include "platform/host/write_all.h"
#include "platform/machine.h"

namespace pc {

// Puts a line on standard error, at once or from a final hook, and drops it when the caller's line
// is there; the immediate path also yields to a terminal console drawing there.
void host_report(const char* line) {
    constexpr int kStderr = 2;
    Machine& m = machine();
    if (terminal_console_draws_on(m, kStderr)) return;
    if (on_callers_line(m, kStderr)) return;
    std::string text = line ? line : "";
    text += '\n';
    write_all(kStderr, text.data(), text.size());
}

void host_report_at_end(const char* line) {
    Machine& m = machine();
    std::string text = line ? line : "";
    text += '\n';
    // The text is captured by value, since the caller's pointer may be gone when the hook runs.
    m.add_final_hook([&m, text] {
        constexpr int kStderr = 2;
        if (on_callers_line(m, kStderr)) return;
        write_all(kStderr, text.data(), text.size());
    });
}

}  // namespace pc
