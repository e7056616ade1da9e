// The BIOS keyboard buffer: key words (scan code high, character low) as the
// keyboard interrupt would leave them, plus the Ctrl-Break latch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

struct Keyboard {
    // The BIOS ring at 0040:001E has 16 words and keeps one free to tell
    // full from empty: 15 keys wait at most. A key typed into a full buffer
    // is lost, as the keyboard interrupt loses it (Machine::key_typed).
    static constexpr size_t kCapacity = 15;

    std::deque<uint16_t> buffer;
    bool break_pending = false;   // Ctrl-Break seen, for the program's break handler

    bool full() const { return buffer.size() >= kCapacity; }
    void reset() {
        buffer.clear();
        break_pending = false;
    }
};

}  // namespace pc
