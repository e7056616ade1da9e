// The BIOS keyboard buffer: key words (scan code high, character low) as the
// keyboard interrupt would leave them, plus the Ctrl-Break latch.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

struct Keyboard {
    std::deque<uint16_t> buffer;  // unbounded: a scripted or pasted burst is never dropped
    bool break_pending = false;   // Ctrl-Break seen, for the program's break handler

    void reset() {
        buffer.clear();
        break_pending = false;
    }
};

}  // namespace pc
