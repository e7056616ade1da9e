// The PC screen as a terminal's bytes: the one drawing code of the sysop's
// consoles. The terminal console sends them to its own terminal, the socket
// console to each viewer, whose program only relays them.
//
// CP437 glyphs as UTF-8, the PC colours as SGR codes (bright foreground as
// 90-97, blink as 5), only the cells that changed since the last frame this
// painter made, a BEL for every bell rung meanwhile. The painter keeps what
// it last drew, so each terminal it draws for needs a painter of its own.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/devices/screen.h"

namespace pc {

class ScreenPainter {
public:
    // For a terminal of `rows` x `cols` (a smaller one shows the top-left
    // part of the screen); `bells` is the screen's count already heard.
    ScreenPainter(int rows, int cols, int bells);

    // A terminal of a new size: the next frame draws it all afresh.
    void resize(int rows, int cols);
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // Making room, so that what the terminal showed before scrolls away
    // instead of being painted over; then drawing starts at its top left.
    void enter(std::string& out);
    // Drawing starts again at the top left of a cleared terminal (after a
    // program had it, or a change of size).
    void restart(std::string& out);

    // Whether `s` shows anything this painter has not drawn.
    bool dirty(const Screen& s) const { return !shown_valid_ || s.generation != shown_generation_; }
    // The cells of `s` that changed, a bell, and the cursor where the PC's is.
    void frame(const Screen& s, std::string& out);
    // The last frame, then default colours and the visible cursor at column
    // 1 of the PC cursor's row: the terminal for a program the door runs.
    void lend(const Screen& s, std::string& out);
    // The last frame, then default colours and the cursor on the line below
    // the last row the door wrote, the rest erased: the door's last words
    // stay in view.
    void leave(const Screen& s, std::string& out);

    // The PC cursor's row, or the lowest row above the status rows that
    // shows anything, whichever is lower, as a row of this terminal.
    int last_written_row(const Screen& s) const;

    // The bytes of leave() after its frame, for the terminal row `row` (from
    // 0), without the library: a signal handler may build them. `out` holds
    // at least kLeaveBytes.
    static constexpr size_t kLeaveBytes = 40;
    static size_t leave_sequence(char* out, int row);

private:
    int rows_, cols_;
    int bells_;
    std::array<std::array<Cell, Screen::cols>, Screen::rows> shown_{};
    bool shown_valid_ = false;
    uint64_t shown_generation_ = 0;
};

}  // namespace pc
