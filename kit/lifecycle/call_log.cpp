// The call log: with DOORKIT_LOG set, one line per event of the call is
// appended to that file, each with the date and time. Trouble the local
// screen shows also goes to the host's standard error, one plain line each.
#include "kit/lifecycle/call_log.h"

#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"
#include "kit/dropfile/door32.h"
#include "kit/lifecycle/power_on_reset.h"

namespace {

constexpr int kOpenAttempts = 20;
constexpr uint16_t kRetryMs = 5;  // another node appending holds the file that long at most
constexpr size_t kLineBytes = 512;

bool log_broken = false;  // the log could not be written: said once, then left alone
bool node_known = false;
flag_t logged_carrier = 0, logged_timeout = 0, logged_expired = 0, logged_sysop = 0;
char logoff_text[96] = "";
char terminal_logged[160] = "";  // what log_caller_terminal said, for the close
bool terminal_met = false;       // a remote call's terminal was looked at
bool logoff_taken = false;
pc::Handler dos_before_log = nullptr;

const char* log_path() {
    const char* p = pc::settings_log_path();
    return *p && !log_broken ? p : nullptr;
}

// One whole line appended under the deny-all open, so that lines of doors on
// other nodes sharing the log never land inside each other.
bool append(const char* path, const char* text, uint16_t count) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int16_t h;
        if (pc::file_open(path, pc::open_mode::write | pc::open_mode::deny_all, h)) {
            const bool ok = pc::file_seek_end(h) && write_file(h, text, count) == 1;
            pc::file_close(h);
            return ok;
        }
        if (pc::file_create_new(path, h)) {
            const bool ok = write_file(h, text, count) == 1;
            pc::file_close(h);
            return ok;
        }
        pc::delay(kRetryMs);
    }
    return false;
}

// Control characters of drop-file text would break the line.
void append_plain(char* line, size_t& n, const char* text) {
    for (; text && *text && n + 2 < kLineBytes; ++text) {
        const auto c = static_cast<uint8_t>(*text);
        line[n++] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
}

// Who says it: the program, and the node once the drop file has told it.
void append_source(char* line, size_t& n) {
    append_plain(line, n, progname);
    if (node_known && node[0] && node[0] != ' ') {
        append_plain(line, n, " node ");
        append_plain(line, n, node);
    }
    append_plain(line, n, ": ");
}

void timestamp(char* out, size_t size) {
    pc::Regs d;
    d.ax.set_h(pc::dos_fn::get_date);
    pc::intr(pc::vector_no::dos, d);
    pc::Regs t;
    t.ax.set_h(pc::dos_fn::get_time);
    pc::intr(pc::vector_no::dos, t);
    std::snprintf(out, size, "%04u-%02u-%02u %02u:%02u:%02u", d.cx.x, d.dx.h(), d.dx.l(), t.cx.h(), t.cx.l(),
                  t.dx.h());
}

// The message as a plain line: no BEL, CR or LF, no blanks at either end.
void plain_message(char* out, size_t size, const char* message) {
    size_t n = 0;
    for (const char* p = message ? message : ""; *p && n + 1 < size; ++p) {
        const auto c = static_cast<uint8_t>(*p);
        if (c == pc::ascii::bel || c == pc::ascii::cr || c == pc::ascii::lf) continue;
        if (c == ' ' && n == 0) continue;
        out[n++] = static_cast<char>(c);
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = '\0';
}

// What the sysop's console has to say: where it is served, who was refused.
void log_console_notes() {
    char note[kLineBytes];
    while (pc::take_console_note(note, sizeof note)) log_call_event(note);
}

// "screen 80x24 (telnet), charset utf8 (probe), type SYNCTERM": columns by
// rows, and who said each.
void describe_caller_terminal(char* out, size_t size) {
    const pc::CallerTerminal t = pc::caller_terminal();
    char screen[40] = "unknown";
    if (t.rows) std::snprintf(screen, sizeof screen, "%ux%u (%s)", unsigned{t.cols}, unsigned{t.rows}, t.size_from);
    char type[sizeof t.type + 8] = "";
    if (t.type[0]) std::snprintf(type, sizeof type, ", type %s", t.type);
    std::snprintf(out, size, "screen %s, charset %s (%s)%s", screen, t.utf8 ? "utf8" : "cp437", t.charset_from, type);
}

// A line that knows nothing of the caller's terminal has nothing to say.
bool anything_known(const pc::CallerTerminal& t) {
    return t.rows || t.type[0] || std::strcmp(t.charset_from, "setting") != 0;
}

// A caller who resized, whose typing told the character set, or whose
// terminal answered late, is on record as the call ends.
void log_terminal_change() {
    if (!terminal_met || (!terminal_logged[0] && !anything_known(pc::caller_terminal()))) return;
    char now[sizeof terminal_logged];
    describe_caller_terminal(now, sizeof now);
    if (std::strcmp(now, terminal_logged) == 0) return;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "terminal at close: %s", now);
    log_call_event(line);
}

// The carrier loss says why when the host knows (the caller hung up, the
// host's SIGHUP or SIGTERM); each of the host's signals is named once, in
// that line or in a line of its own (a local call ends by one without a
// carrier to lose, and one may come after the carrier was lost).
const char* carrier_why = nullptr;
int signals_named = 0;

void log_host_signals() {
    while (const char* signal = pc::host_end_signal(signals_named)) {
        if (!carrier_why || std::strcmp(signal, carrier_why) != 0) log_call_event(signal);
        ++signals_named;
    }
}

void log_carrier_loss() {
    if ((carrier_lost & 1) && !(logged_carrier & 1)) {
        carrier_why = pc::line_gone_for_certain();
        char line[kLineBytes];
        if (carrier_why)
            std::snprintf(line, sizeof line, "carrier lost: %s", carrier_why);
        else
            std::snprintf(line, sizeof line, "carrier lost");
        log_call_event(line);
    }
    logged_carrier = carrier_lost;
}

// DOS hands every exit through 21h/4Ch: the close line goes out there, with
// the code the application ends with.
void dos_exit_hook(pc::Regs& r) {
    if (r.ax.h() == pc::dos_fn::exit) {
        pc::enable();  // as DOS does while it serves a call
        log_console_notes();
        log_terminal_change();
        log_host_signals();
        char line[kLineBytes];
        if (logoff_taken)
            std::snprintf(line, sizeof line, "close: logoff \"%s\", exit code %u", logoff_text, r.ax.l());
        else
            std::snprintf(line, sizeof line, "exit code %u", r.ax.l());
        log_call_event(line);
    }
    pc::chain(dos_before_log, r);
}

void log_flag(flag_t now, flag_t& logged, const char* event) {
    if ((now & 1) && !(logged & 1)) log_call_event(event);
    logged = now;
}

}  // namespace

void log_call_event(const char* text) {
    const char* path = log_path();
    if (!path) return;
    char line[kLineBytes];
    timestamp(line, sizeof line);
    size_t n = std::strlen(line);
    line[n++] = ' ';
    append_source(line, n);
    append_plain(line, n, text);
    line[n++] = '\n';
    if (!append(path, line, static_cast<uint16_t>(n))) {
        log_broken = true;
        char why[kLineBytes];
        std::snprintf(why, sizeof why, "DOORKIT_LOG=%s: the call log cannot be written", path);
        pc::host_report(why);
    }
}

void report_failure(const char* message) {
    char text[kLineBytes];
    plain_message(text, sizeof text, message);
    pc::host_report(text);
    char line[kLineBytes + 16];
    std::snprintf(line, sizeof line, "failure: %s", text);
    log_call_event(line);
}

void start_call_log() {
    if (!log_path() || dos_before_log) return;
    dos_before_log = pc::getvect(pc::vector_no::dos);
    pc::setvect(pc::vector_no::dos, dos_exit_hook);
}

void log_call_start(const char* dropfile_path) {
    node_known = true;
    char where[64];
    if (local == 1)
        std::snprintf(where, sizeof where, "local");
    else if (port_override == 1)
        std::snprintf(where, sizeof where, "port %04X at %s", com_base, baud_rate);
    else
        std::snprintf(where, sizeof where, "COM%d at %s", port, baud_rate);
    const char* host_line = pc::settings_line_name();
    char handle_line[40];
    if (!*host_line) {
        long handle = pc::socket_from_command_line();
        if (handle < 0) handle = door32_socket();
        if (handle >= 0) {
            std::snprintf(handle_line, sizeof handle_line, "socket handle %ld", handle);
            host_line = handle_line;
        }
    }
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "start: drop file %s, node %s, caller %s, line %s on %s", dropfile_path,
                  node[0] && node[0] != ' ' ? node : "-", fullname, where,
                  *host_line ? host_line : "no host line");
    log_call_event(line);
    // Should the door die of a fatal signal, the log still hears of it.
    if (const char* path = log_path()) {
        char source[kLineBytes];
        size_t n = 0;
        append_source(source, n);
        source[n] = '\0';
        pc::note_crash_line(path, source);
    }
}

void log_caller_terminal() {
    terminal_met = true;
    if (!anything_known(pc::caller_terminal())) return;
    describe_caller_terminal(terminal_logged, sizeof terminal_logged);
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "terminal: %s", terminal_logged);
    log_call_event(line);
}

void log_call_events() {
    log_console_notes();
    log_carrier_loss();
    log_host_signals();
    log_flag(timed_out, logged_timeout, "keyboard timeout");
    log_flag(time_expired, logged_expired, "time expired");
    log_flag(sysop_exit_door, logged_sysop, "sysop exit");
}

void log_logoff(const char* message, bool to_host) {
    plain_message(logoff_text, sizeof logoff_text, message);
    logoff_taken = true;
    if (to_host) pc::host_report(logoff_text);
}

void kit_reset::call_log() {
    // The hook on 21h stays after close_door, for the exit line. Taken off
    // where the PC still has it, so that the next call hooks afresh and
    // never chains to itself.
    if (dos_before_log && pc::getvect(pc::vector_no::dos) == dos_exit_hook)
        pc::setvect(pc::vector_no::dos, dos_before_log);
    dos_before_log = nullptr;
    log_broken = node_known = false;
    logged_carrier = logged_timeout = logged_expired = logged_sysop = 0;
    std::memset(logoff_text, 0, sizeof logoff_text);
    std::memset(terminal_logged, 0, sizeof terminal_logged);
    terminal_met = logoff_taken = false;
    carrier_why = nullptr;
    signals_named = 0;
}
