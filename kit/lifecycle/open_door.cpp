// Opening the door: read the drop file into the caller record, take over the
// serial port and the interrupt vectors, and draw the status line. Every
// failure ends the process with exit code 1 before anything is taken over.
#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"
#include "kit/dropfile/pcboard_layout.h"
#include "kit/lifecycle/call_log.h"

namespace {

constexpr uint16_t kUsersRecordSize = 400;
constexpr uint32_t kDisplayBufferSize = 2048;

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the path holds `name` (upper-case) in any case. The path is only
// read: it is the host's, often the program's own argument, which the
// host's process list and its watchers show as the board passed it.
bool names(const char* path, const char* name) {
    for (; *path; ++path) {
        size_t i = 0;
        while (name[i] && upper_ascii(path[i]) == name[i]) ++i;
        if (!name[i]) return true;
    }
    return false;
}

// A remote call that reaches no caller goes on with no line, and ends at
// open for want of carrier: the sysop is told why the caller will get
// nothing. A line the settings name that could not be opened has been
// reported already.
void warn_of_no_line(const char* path) {
    if (local == 1) return;
    char text[360];
    if (port_override != 1 && (port < 1 || port > 4))
        std::snprintf(text, sizeof text, "COM%d selects no serial port: the caller gets nothing", port);
    else if (!pc::caller_line_wired() && !pc::line_from_settings())
        std::snprintf(text, sizeof text, "No caller line: %s is a remote call, and no line is set (set --line=)", path);
    else
        return;
    local_puts("\a\r\n");
    local_puts(text);
    local_puts("\r\n");
    report_failure(text);
}

}  // namespace

void open_door(const char* dropfile_path, const char* users_path, const char* port_arg) {
    start_call_log();
    set_text_attr(7);
    const char* path = dropfile_path ? dropfile_path : "";

    int16_t failed;
    if (names(path, "PCBOARD.SYS")) {
        failed = read_pcboard_sys(path, pcboard::kRecordBytes);
    } else {
        if (names(path, "CALLINFO.BBS"))
            WILDCAT = 1;
        else if (names(path, "DOOR32.SYS"))
            DOOR32 = 1;
        failed = read_line_dropfile(path);
    }
    if (failed) pc::exit_process(1);  // the reader has reported why

    if (USERSFILE == 1 && read_users_record(users_path, kUsersRecordSize, &user) == 0) pc::exit_process(1);

    local = std::strchr(baud_rate, 'L') ? 1 : 0;
    if (take_dropfile_line(path) == 0) pc::exit_process(1);
    pc::settle_console(node, fullname, progname);

    if (parse_port_arg(port_arg, users_path) == 0) {
        report_failure("Error in \"PORT\" usage: PORT:03F8:4");
        pc::exit_process(1);
    }

    auto* buffer = static_cast<char*>(pc::dos_alloc(kDisplayBufferSize));
    if (!buffer) {
        s_putsn("Unable to allocate memory\n");
        report_failure("Unable to allocate memory");
        pc::exit_process(1);
    }
    display_buffer = buffer;
    set_display_buffer(buffer);

    stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
    log_call_start(path);
    warn_of_no_line(path);
    clear_status();
    open_comm(port);
    // Before anything reaches the caller: what the caller's terminal is.
    if (local == 0 && DUMP_USER == 0) {
        pc::meet_caller_terminal();
        log_caller_terminal();
    }
    log_call_events();
    status_busy = 0;
    refresh_status();
    apply_event_at_open();
    newline();
    if (PCB12 == 1) pcb12_time_left();
}

// The form the header once declared, kept in the library for doors compiled
// against it: their calls name this one.
void open_door(char* dropfile_path, char* users_path, char* port_arg) {
    open_door(static_cast<const char*>(dropfile_path), static_cast<const char*>(users_path),
              static_cast<const char*>(port_arg));
}
