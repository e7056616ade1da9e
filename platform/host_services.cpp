// The host operations of pc_host.h that ask the board: lines for whoever
// started the door on the host's standard error, the settings the kit needs,
// the caller's line as the settings and the drop file wired it, what the
// line knows of the caller's terminal and the meeting with it at open, and
// the console's notes.
#include <algorithm>
#include <string>

#include "platform/host_services.h"
#include "platform/lines/lines.h"
#include "platform/machine.h"
#include "platform/pc_host.h"
#include "platform/process/unblocked_output.h"
#include "platform/settings/settings.h"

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

// The longest a caller whose terminal answers nothing waits at open.
constexpr uint64_t kMeetingNs = 300000000;

SerialLine* caller_line() {
    Uart* uart = machine().uart();
    return uart ? uart->line() : nullptr;
}

}  // namespace

void forget_host_reports() { stalled = false; }

void host_report(const char* line) {
    Machine& m = machine();
    if (m.console() && m.console()->draws_on(kStderr)) return;
    if (m.on_callers_line(kStderr)) return;
    std::string text = line ? line : "";
    text += '\n';
    write_line(text);
}

void host_report_at_end(const char* line) {
    Machine& m = machine();
    std::string text = line ? line : "";
    text += '\n';
    m.add_final_hook([&m, text] {
        if (m.on_callers_line(kStderr)) return;
        write_line(text);
    });
}

bool line_from_settings() {
    const MachineConfig& c = machine().config();
    return c.sim_line || !c.line.empty();
}

const char* settings_log_path() {
    // The machine's configuration does not hold the log: it is read where
    // the settings keep it (an option there too), at each call, so that the
    // log follows the setting as the door finds it.
    static std::string path;
    path = settings::from_environment("LOG");
    return path.c_str();
}

const char* settings_line_name() { return machine().config().line.c_str(); }

bool caller_line_wired() { return caller_line() != nullptr; }

const char* line_gone_for_certain() {
    SerialLine* line = caller_line();
    return line ? line->gone_for_certain() : nullptr;
}

CallerTerminal caller_terminal() {
    CallerTerminal t;
    if (SerialLine* line = caller_line()) line->describe(t);
    return t;
}

void meet_caller_terminal() {
    SerialLine* line = caller_line();
    if (!line) return;
    Machine& m = machine();
    const uint64_t until = m.now_ns() + kMeetingNs;
    if (line->meet_terminal(TerminalMeeting::begin, m.now_ns()))
        m.scheduler().wait_while(until, [&] { return line->meet_terminal(TerminalMeeting::wait, m.now_ns()); });
    line->meet_terminal(TerminalMeeting::end, m.now_ns());
}

bool take_console_note(char* line, size_t size) {
    std::string note;
    if (!machine().take_console_note(note)) return false;
    if (size > 0) {
        const size_t n = std::min(note.size(), size - 1);
        note.copy(line, n);
        line[n] = '\0';
    }
    return true;
}

}  // namespace pc
