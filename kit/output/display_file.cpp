// Showing a screen file to the caller, byte for byte as stored, in pieces of
// at most 254 bytes through the console path. Paging with the "More:" prompt
// and the local abort-key poll need line input, which the kit does not have
// yet: files are shown nonstop, and only the caller's Ctrl-K (abort_output)
// or DUMP_USER stops a display.
#include "kit/doorkit.h"

namespace {

constexpr uint16_t kPieceSize = 2000;
constexpr int kPendingSize = 254;

char* the_buffer = nullptr;

int16_t open_shared(const char* path) {
    pc::Regs r;
    r.ax.set_h(0x3D);
    r.ax.set_l(pc::open_mode::read_write | pc::open_mode::deny_none);
    r.ptr = const_cast<char*>(path);
    pc::intr(0x21, r);
    return (r.flags & pc::flag::carry) ? -1 : static_cast<int16_t>(r.ax.x);
}

void close_handle(int16_t handle) {
    pc::Regs r;
    r.ax.set_h(0x3E);
    r.bx.x = static_cast<uint16_t>(handle);
    pc::intr(0x21, r);
}

void send_pending(char* pending, int& count) {
    pending[count] = '\0';
    s_putstd(pending);
    count = 0;
    reset_idle_timer();
}

}  // namespace

void set_display_buffer(char* buffer) { the_buffer = buffer; }

int16_t display_file(const char* path) {
    newline();
    int16_t result = 0;
    const int16_t handle = open_shared(path);
    if (handle < 0) {
        if (error_msg11[0]) {
            s_putv(error_msg11, nullptr);
            result = 1;
        } else {
            s_putv("\x07\r\n", "ERROR: Unable to open: ", path, nullptr);
        }
    } else {
        char pending[kPendingSize + 1];
        int count = 0;
        bool stopped = false;
        while (!stopped) {
            const uint16_t got = read_file(handle, the_buffer, kPieceSize);
            if (got == 0) break;
            for (uint16_t i = 0; i < got; ++i) {
                if (DUMP_USER == 1 || abort_output == 1) {
                    stopped = true;
                    break;
                }
                const char b = the_buffer[i];
                pending[count++] = b == '\t' ? ' ' : b;
                if (i + 1 == got || count == kPendingSize) send_pending(pending, count);
            }
            status_refresh = 0;
            check_time_left();
        }
        close_handle(handle);
    }
    cmdline[0] = '\0';
    abort_output = 0;
    return result;
}
