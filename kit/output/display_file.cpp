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
    int16_t handle = 0;
    if (!pc::file_open(path, pc::open_mode::read_write | pc::open_mode::deny_none, handle)) {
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
        pc::file_close(handle);
    }
    cmdline[0] = '\0';
    abort_output = 0;
    return result;
}
