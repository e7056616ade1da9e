// The caller's escape sequences, as terminals send their cursor, editing
// and function keys: ESC, then "[" (CSI) or "O" (SS3), any parameter bytes
// (30h-3Fh) and intermediate bytes (20h-2Fh), and a final byte (40h-7Eh),
// taken whole however the line splits them. Shared by the line editor and
// the key waits; only bytes from the caller go through here, since the local
// keyboard gives BIOS key words.
#pragma once

#include <cstdint>

#include "kit/doorkit.h"

namespace caller_sequence {

constexpr uint32_t kTicksPerDay = 0x1800B0;
// A byte of an escape sequence must follow the one before it within this
// many timer ticks (about a quarter of a second): an ESC with nothing after
// it is the Esc key itself, and a sequence cut short ends there, so the
// caller's next key is typed as it comes.
constexpr uint32_t kGapTicks = 5;
// Parameter and intermediate bytes of one sequence that are taken at most;
// no terminal sends this many, and a stream of them must not swallow the
// line.
constexpr uint8_t kLongest = 16;

class Filter {
public:
    // True when `b` belongs to a sequence (or is the ESC that may start
    // one) and so is used up; false for a key as typed.
    bool takes(uint8_t b) {
        if (state_ == State::none && b != pc::ascii::esc) return false;
        const uint32_t now = pc::read_ticks();
        const bool in_time = ticks_since(now) < kGapTicks;
        last_tick_ = now;
        if (state_ == State::escape && in_time && (b == '[' || b == 'O')) {
            state_ = State::body;
            length_ = 0;
            return true;
        }
        if (state_ == State::body && in_time) {
            if (b >= 0x40 && b <= 0x7E) {
                state_ = State::none;
                return true;
            }
            if (b >= 0x20 && b <= 0x3F && length_ < kLongest) {
                ++length_;
                return true;
            }
        }
        // Not (or no longer) a sequence: the byte is a key of its own, and
        // an ESC may start one afresh.
        state_ = b == pc::ascii::esc ? State::escape : State::none;
        return b == pc::ascii::esc;
    }

    // An ESC was the last byte taken and what it starts is not known yet.
    bool after_escape() const { return state_ == State::escape; }
    // Inside a sequence, after its ESC and "[" or "O".
    bool in_sequence() const { return state_ == State::body; }
    // An ESC was the last byte taken and nothing followed it in time: it was
    // the Esc key. Forgotten once told.
    bool escape_alone() {
        if (state_ != State::escape || ticks_since(pc::read_ticks()) < kGapTicks) return false;
        state_ = State::none;
        return true;
    }

private:
    enum class State { none, escape, body };

    uint32_t ticks_since(uint32_t now) const { return (now + kTicksPerDay - last_tick_) % kTicksPerDay; }

    State state_ = State::none;
    uint32_t last_tick_ = 0;
    uint8_t length_ = 0;
};

}  // namespace caller_sequence
