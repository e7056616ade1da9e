// Reading from a DOS handle, and the readers' failure messages.
#include "kit/doorkit.h"

uint16_t read_file(int16_t handle, void* buffer, uint16_t count) {
    pc::Regs r;
    r.ax.set_h(0x3F);
    r.bx.x = static_cast<uint16_t>(handle);
    r.cx.x = count;
    r.ptr = buffer;
    pc::intr(0x21, r);
    if (r.flags & pc::flag::carry) return 0;
    // DOS never answers more than was asked; a count past it would let the
    // caller walk off its buffer.
    return r.ax.x <= count ? r.ax.x : count;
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
