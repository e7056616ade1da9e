// Reading from a DOS handle, and the readers' failure messages.
#include "kit/doorkit.h"

uint16_t read_file(int16_t handle, void* buffer, uint16_t count) {
    const int32_t got = pc::file_read(handle, buffer, count);
    // DOS never answers more than was asked; a count past it would let the
    // caller walk off its buffer.
    if (got < 0) return 0;
    return got <= count ? static_cast<uint16_t>(got) : count;
}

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
