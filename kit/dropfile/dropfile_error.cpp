// The drop-file readers' failure messages, on the local screen and for the
// host.
#include <cstdio>

#include "kit/doorkit.h"

namespace {

// The local screen shows the path upper-cased, as a DOS door always has;
// the host's copy is never changed for it.
void local_puts_upper(const char* s) {
    char chunk[64];
    while (*s) {
        size_t n = 0;
        for (; *s && n + 1 < sizeof chunk; ++s)
            chunk[n++] = (*s >= 'a' && *s <= 'z') ? static_cast<char>(*s - 'a' + 'A') : *s;
        chunk[n] = '\0';
        local_puts(chunk);
    }
}

}  // namespace

void dropfile_error(DropfileFailure kind, const char* path) {
    local_puts("\a\r\n");
    if (kind == DropfileFailure::memory) {
        local_puts("Unable to allocate memory\n");
        report_failure("Unable to allocate memory");
        return;
    }
    pc::dos_free(dropfile_image);
    dropfile_image = nullptr;
    const char* given = path ? path : "";
    const char* lead = kind == DropfileFailure::read ? "Error reading: " : "ERROR: Unable to open: ";
    // The file could be read but not written: say why the door wants more.
    const char* why = kind == DropfileFailure::not_writable ? " (read-only; the door writes it back)" : "";
    local_puts(lead);
    local_puts_upper(given);
    local_puts(why);
    // The host hears of the file as it named it, and for an open the
    // reason its system gave.
    char line[1200];
    if (kind == DropfileFailure::read)
        std::snprintf(line, sizeof line, "%s%s", lead, given);
    else if (!*given)
        std::snprintf(line, sizeof line, "%sno path given", lead);
    else
        std::snprintf(line, sizeof line, "%s%s: %s%s", lead, given, pc::last_file_error(), why);
    report_failure(line);
}
