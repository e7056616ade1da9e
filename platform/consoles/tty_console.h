// The sysop's terminal as the PC's screen and keyboard. While attached, the
// terminal is in raw mode; it is put back when the process ends by any way
// (end_process, exit, SIGTERM, SIGHUP, SIGQUIT), the PC screen is left on
// the normal screen (no alternate screen) and the cursor on the line below
// the last row the door wrote (the PC cursor's row, or the lowest row above
// the status rows that shows anything), the rest below it erased: the door's
// last words stay in view in an 80x25 or 80x24 terminal.
//
// The console is also the sysop's terminal for programs the door runs (the
// DOS shell): lent, it neither draws nor reads keys and the terminal has its
// modes from before the door; taken back, it is raw again and redrawn whole.
//
// Screen: drawn by the consoles' one painter (screen_painter.h), at most 25
// frames a second of machine time. A BEL on the screen rings the terminal's
// bell.
//
// Keyboard: the terminal's key sequences become BIOS key words in the
// keyboard buffer through the consoles' one decoder (sysop_keys.h). The
// terminal's descriptor is polled by every wait of the machine, so a halted
// door wakes on a key.
#pragma once

#include <memory>

#include "platform/link.h"

namespace pc {

// A console on the terminal `in_fd` (keys, modes) drawing on `out_fd`, or
// nullptr when `in_fd` is not a terminal.
std::unique_ptr<Console> make_tty_console(const ConsoleLink& link, int in_fd, int out_fd);

}  // namespace pc
