// Placeholder until the drop-file readers land.
#include "kit/doorkit.h"

int16_t read_pcboard_sys(const char*, uint16_t) { return 1; }
int16_t read_line_dropfile(const char* path) {
    local_puts("\a\r\nERROR: Unable to open: ");
    local_puts(path);
    return 1;
}
int16_t read_users_record(const char*, uint16_t, UserRecord*) { return 0; }
void store_dropfile_word(int16_t, uint16_t) {}
uint16_t read_file(int16_t handle, void* buffer, uint16_t count) {
    pc::Regs r;
    // Function 3Fh of INT 21h reads from the handle in BX, at most CX bytes.
    r.ax.set_h(0x3F);
    r.bx.x = static_cast<uint16_t>(handle);
    r.cx.x = count;
    r.ptr = buffer;
    pc::intr(0x21, r);
    // With carry set, AX holds an error code instead of a byte count, so a failed read returns 0,
    // just as end of file does.
    return (r.flags & pc::flag::carry) ? 0 : r.ax.x;
}
