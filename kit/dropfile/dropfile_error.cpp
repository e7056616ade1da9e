// The drop-file readers' failure messages, on the local screen and for the
// host.
#include <cstdio>

#include "kit/doorkit.h"

void dropfile_error(DropfileFailure kind, const char* path) {
    local_puts("\a\r\n");
    if (kind == DropfileFailure::memory) {
        local_puts("Unable to allocate memory\n");
        report_failure("Unable to allocate memory");
        return;
    }
    pc::dos_free(dropfile_image);
    dropfile_image = nullptr;
    const char* shown = path ? path : "";
    const char* lead = kind == DropfileFailure::read ? "Error reading: " : "ERROR: Unable to open: ";
    // The file could be read but not written: say why the door wants more.
    const char* why = kind == DropfileFailure::not_writable ? " (read-only; the door writes it back)" : "";
    local_puts(lead);
    local_puts(shown);
    local_puts(why);
    char line[1200];
    std::snprintf(line, sizeof line, "%s%s%s", lead, shown, why);
    report_failure(line);
}
