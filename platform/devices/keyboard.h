// The BIOS keyboard buffer: key words (scan code high, character low) as the
// keyboard interrupt would leave them, plus the Ctrl-Break latch.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

struct Keyboard {
    std::deque<uint16_t> buffer;  // unbounded: a scripted or pasted burst is never dropped
    bool break_pending = false;   // Ctrl-C / Ctrl-Break seen, for DOS to act on

    void reset() {
        buffer.clear();
        break_pending = false;
    }
};

}  // namespace pc
