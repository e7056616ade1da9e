// The caller's line as the board hands it over outside the settings: the
// caller's socket named on the command line (-SOCKET, as OpenDoors doors
// take it), or the one DOOR32.SYS names. A telnet call comes with the
// caller's socket, already set up by the board, as a handle the door
// inherits; a serial handle is a Windows one, of no use here, so a serial
// call takes its line from the settings, as does any call whose settings
// name a line: they always win.
#include <cstdio>

#include "kit/doorkit.h"
#include "kit/dropfile/door32.h"

namespace {

int16_t no_line(const char* text) {
    local_puts("\a\r\n");
    local_puts(text);
    report_failure(text);
    return 0;
}

}  // namespace

int16_t take_dropfile_line(const char* dropfile_path) {
    if (local == 1 || pc::line_from_settings()) return 1;
    char text[320];
    const char* path = dropfile_path ? dropfile_path : "";
    if (const int32_t socket = pc::socket_from_command_line(); socket >= 0) {
        const char* why = pc::attach_line_handle(socket);
        if (!why) return 1;
        std::snprintf(text, sizeof text, "ERROR: Socket handle %ld on the command line: %s", static_cast<long>(socket),
                      why);
        return no_line(text);
    }
    if (DOOR32 != 1) return 1;
    if (const int32_t handle = door32_socket(); handle >= 0) {
        const char* why = pc::attach_line_handle(handle);
        if (!why) return 1;
        std::snprintf(text, sizeof text, "ERROR: Socket handle %ld in %s: %s", static_cast<long>(handle), path,
                      why);
    } else if (comm_type == door32_comm::serial) {
        std::snprintf(text, sizeof text, "ERROR: No caller line: %s names a serial port (set --line=)", path);
    } else {
        std::snprintf(text, sizeof text, "ERROR: No caller line: %s has no socket handle (set --line=)", path);
    }
    return no_line(text);
}
