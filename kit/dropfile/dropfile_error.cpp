// The drop-file readers' failure messages, on the local screen and for the
// host.
#include "kit/dropfile/dropfile_error.h"

#include <cstdio>
#include <cstring>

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

void dropfile_error(DropfileFailure kind, const char* path) { dropfile_error_because(kind, path, nullptr); }

void dropfile_error_because(DropfileFailure kind, const char* path, const char* why) {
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
    const char* shown = kind == DropfileFailure::not_writable ? " (read-only; the door writes it back)" : "";
    local_puts(lead);
    local_puts_upper(given);
    local_puts(shown);
    // The host hears of the file as it named it, and why it was refused:
    // for an open the reason its system gave.
    const char* reason = why;
    char searched[160];
    if (kind != DropfileFailure::read) {
        reason = pc::last_file_error();
        // A directory the command line named, searched in vain.
        if (std::strcmp(reason, "a directory") == 0 && *pc::dropfile_search_note()) {
            std::snprintf(searched, sizeof searched, "a directory with %s", pc::dropfile_search_note());
            reason = searched;
        }
    }
    char line[1200];
    if (kind != DropfileFailure::read && !*given)
        std::snprintf(line, sizeof line, "%sno path given", lead);
    else if (reason && *reason)
        std::snprintf(line, sizeof line, "%s%s: %s%s", lead, given, reason, shown);
    else
        std::snprintf(line, sizeof line, "%s%s", lead, given);
    report_failure(line);
}

void quoted_line_text(const char* text, size_t n, char (&out)[32]) {
    constexpr size_t kShown = 20;
    size_t k = 0;
    for (size_t i = 0; i < n && i < kShown; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        out[k++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (n > kShown)
        for (int i = 0; i < 3; ++i) out[k++] = '.';
    out[k] = '\0';
}
