// Lines for whoever started the door, on the host's standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/line_backends.h"
#include "platform/host/terminals.h"
#include "platform/host/tty_console.h"
#include "platform/host/unblocked_output.h"
#include "platform/machine.h"

namespace pc {

namespace {

constexpr int kStderr = 2;
// How long a line may wait for room on standard error. Once one could not
// go, the next are tried without waiting, until one goes again.
constexpr int kRoomWaitMs = 100;
bool stalled = false;

void write_line(const std::string& text) {
    const UnblockedOutput err(kStderr);
    stalled = !err.write_within(text.data(), text.size(), stalled ? 0 : kRoomWaitMs);
}

}  // namespace

void host_report(const char* line) {
    Machine& m = machine();
    if (terminal_console_draws_on(m, kStderr)) return;
    if (on_callers_line(m, kStderr)) return;
    std::string text = line ? line : "";
    text += '\n';
    write_line(text);
}

void host_report_at_end(const char* line) {
    Machine& m = machine();
    std::string text = line ? line : "";
    text += '\n';
    m.add_final_hook([&m, text] {
        if (on_callers_line(m, kStderr)) return;
        write_line(text);
    });
}

}  // namespace pc
