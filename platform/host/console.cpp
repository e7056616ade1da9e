// The sysop's console: the terminal the door was started on, or none
// (headless: the screen lives in memory only).
//   DOORKIT_CONSOLE=tty   draw on stdout and read keys from stdin, unless
//                         that terminal is the caller's own line
//   DOORKIT_CONSOLE=none  headless
//   DOORKIT_CONSOLE=unix:PATH
//                         headless here, the console served on a Unix
//                         socket at PATH (socket_console.h) from the time
//                         the drop file has told the node
//   unset or empty        the terminal only where a sysop started the door
//                         by hand: a local call, a listen: line, or a serial
//                         device that is not the door's stdin or stdout.
//                         Where the board hands the caller over (stdio,
//                         fd:N, tcp:, a DOOR32.SYS socket handle) the
//                         terminal is the board's, and may be relayed to the
//                         caller: nothing is drawn on it, its modes are left
//                         alone and no key is read from it.
// Without a line setting, whether the drop file hands a socket over is known
// only once it is read: until settle_console the terminal is not touched.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/host/line_backends.h"
#include "platform/host/socket_console.h"
#include "platform/host/terminals.h"
#include "platform/host/tty_console.h"
#include "platform/machine.h"
#include "platform/pc_host.h"

namespace pc {

namespace {

// A console that takes its terminal only once the call is known to be the
// sysop's (settle_console).
class PendingConsole final : public Device {};

void attach_tty(Machine& m) {
    if (auto console = make_tty_console(m, 0, 1)) m.add_device(std::move(console));
}

constexpr char kUnix[] = "unix:";

bool on_socket(const MachineConfig& c) { return c.console.rfind(kUnix, 0) == 0; }

}  // namespace

void attach_console(Machine& m) {
    const MachineConfig& c = m.config();
    if (c.console == "none" || on_socket(c)) return;
    const bool named = c.console == "tty";
    if (!isatty(0) || (!named && !isatty(1))) {
        // Asked for by name, it must not be missing without a word (where
        // standard error is not the caller's line).
        if (named) host_report("DOORKIT_CONSOLE=tty: standard input is not a terminal (no local screen)");
        return;
    }
    if (on_callers_line(m, 0) || on_callers_line(m, 1)) {
        if (named) host_report("DOORKIT_CONSOLE=tty: the terminal is the caller's line (no local screen)");
        return;
    }
    if (named) return attach_tty(m);
    switch (m.line_setting().kind) {
        case LineSetting::Kind::none: m.add_device(std::make_unique<PendingConsole>()); return;
        case LineSetting::Kind::listen:
        case LineSetting::Kind::device: return attach_tty(m);
        default: return;  // handed over by the board
    }
}

void settle_console(const char* node, const char* caller, const char* program) {
    Machine& m = machine();
    if (on_socket(m.config())) {
        const CallFacts call{node ? node : "", caller ? caller : "", program ? program : ""};
        attach_socket_console(m, m.config().console.substr(std::strlen(kUnix)), call);
        return;
    }
    auto* pending = m.find_device<PendingConsole>();
    if (!pending) return;
    m.remove_device(pending);
    if (handle_line_fd() < 0) attach_tty(m);
}

bool take_console_note(char* line, size_t size) {
    std::string note;
    if (!take_console_note(note)) return false;
    if (size > 0) {
        const size_t n = std::min(note.size(), size - 1);
        note.copy(line, n);
        line[n] = '\0';
    }
    return true;
}

}  // namespace pc
