// The drop-file readers' failure messages.
#include "kit/doorkit.h"

void dropfile_error(DropfileFailure kind, const char* path) {
    local_puts("\a\r\n");
    if (kind == DropfileFailure::memory) {
        local_puts("Unable to allocate memory\n");
        return;
    }
    pc::dos_free(dropfile_image);
    dropfile_image = nullptr;
    local_puts(kind == DropfileFailure::open ? "ERROR: Unable to open: " : "Error reading: ");
    local_puts(path ? path : "");
}
