// Leaving for DOS from the door: the sysop's F5 shell and the application's
// dos_shell. While the command interpreter runs, the watchdog is suspended,
// the window takes all 25 rows, and the serial port stays open and keeps
// receiving into the receive queue. The door's screen is kept aside, as the
// program finds it, and put back when it returns: whatever the program drew
// is gone, and the caller's screen, the status rows and the cursor are the
// door's again.
#include <cstring>

#include "kit/doorkit.h"
#include "kit/lifecycle/power_on_reset.h"
#include "kit/serial/fifo.h"

namespace {

struct ShellState {
    const char* comspec;  // nullptr: no command interpreter is set
    int16_t attr;
};

uint8_t kept_screen[pc::kTextPageBytes];
pc::CursorPos kept_cursor;

void set_watchdog_busy(uint16_t value) {
    pc::disable();
    watchdog_busy = value;
    pc::enable();
}

ShellState shell_prepare() {
    newline();
    set_watchdog_busy(1);
    pc::copy_from_video(kept_screen);
    kept_cursor = pc::read_cursor();
    open_full_screen();
    const int16_t attr = get_text_attr();
    const char* comspec = pc::dos_getenv("COMSPEC");
    return ShellState{comspec && *comspec ? comspec : nullptr, attr};
}

void shell_restore(int16_t attr) {
    set_text_attr(attr);
    pc::disable();
    watchdog_busy = 0;
    // A program run meanwhile may have reset the FIFOs.
    restore_fifo();
    pc::enable();
    // The window is still open to row 24, so the cursor goes back without
    // a scroll.
    pc::copy_to_video(kept_screen);
    pc::set_cursor(kept_cursor.row, kept_cursor.col);
    clear_status();
    refresh_status();
    newline();
}

}  // namespace

void leave_for_dos() {
    newline();
    s_puts("Sysop has exited to DOS, please standby ...");
    const ShellState shell = shell_prepare();
    if (shell.comspec) pc::dos_exec(shell.comspec, nullptr);
    shell_restore(shell.attr);
    s_putv("Sysop has returned. Thanks for waiting, ", firstname, nullptr);
    s_putc('.');
    newline();
}

int16_t dos_shell(const char* command_line) {
    const ShellState shell = shell_prepare();
    const int result = shell.comspec ? pc::dos_exec(nullptr, command_line) : -1;
    shell_restore(shell.attr);
    return static_cast<int16_t>(result);
}

void debug_on() { set_watchdog_busy(1); }

void kit_reset::dos_shell() {
    std::memset(kept_screen, 0, sizeof kept_screen);
    kept_cursor = pc::CursorPos{};
}
