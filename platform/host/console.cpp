// The sysop's console: the terminal the door was started on, or none
// (headless: the screen lives in memory only).
//   DOORKIT_CONSOLE=tty   draw on stdout and read keys from stdin
//   DOORKIT_CONSOLE=none  headless
//   unset or empty        tty when stdin and stdout are terminals and are not
//                         the caller's line (DOORKIT_LINE=stdio or telnet:stdio)
#include <unistd.h>

#include <cstdio>

#include "platform/host/host.h"
#include "platform/host/tty_console.h"
#include "platform/machine.h"

namespace pc {

void attach_console(Machine& m) {
    const MachineConfig& c = m.config();
    // The caller's bytes on stdin and stdout must never mix with the screen.
    if (c.line == "stdio" || c.line == "telnet:stdio") return;
    const bool wanted = c.console.empty() ? isatty(0) && isatty(1) : c.console == "tty";
    if (!wanted) return;
    if (auto console = make_tty_console(m, 0, 1))
        m.add_device(std::move(console));
    else if (!c.console.empty())
        // Asked for by name, it must not be missing without a word.
        std::fprintf(stderr, "DOORKIT_CONSOLE=tty: standard input is not a terminal (no local screen)\n");
}

}  // namespace pc
