// Lines for whoever started the door, on the host's standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/line_backends.h"
#include "platform/host/terminals.h"
#include "platform/host/write_all.h"
#include "platform/machine.h"

namespace pc {

void host_report(const char* line) {
    constexpr int kStderr = 2;
    constexpr int kConsoleOut = 1;  // the terminal console draws on standard output
    Machine& m = machine();
    if (m.sysop_terminal() && same_file(kStderr, kConsoleOut)) return;
    if (on_callers_line(m, kStderr)) return;
    std::string text = line ? line : "";
    text += '\n';
    write_all(kStderr, text.data(), text.size());
}

}  // namespace pc
