// How the sysop's consoles draw for a terminal that may stop reading (a
// terminal emulator, an ssh session, a viewer's socket): at most 25 frames
// a second of machine time, and what the terminal has not taken yet held for
// it and never waited for. A terminal that is behind gets the screen as it
// stands once it has taken what it was sent, in place of every frame
// meanwhile, so what is held for it stays within one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

constexpr uint64_t kFrameNs = 40'000'000;  // at most 25 frames a second
// The longest the door's end, or a program it runs, waits for a terminal
// that is behind to take the last frame; whatever it has not taken then is
// given up.
constexpr int kLastFrameWaitMs = 250;

// When the next frame may be drawn.
class FramePacer {
public:
    bool due(uint64_t now_ns) const { return now_ns >= next_ns_; }
    uint64_t next_ns() const { return next_ns_; }
    void drew(uint64_t now_ns) { next_ns_ = now_ns + kFrameNs; }
    // The next frame may come at once (a terminal taken back).
    void allow_now() { next_ns_ = 0; }

private:
    uint64_t next_ns_ = 0;
};

// Bytes drawn for a terminal and not yet taken by it.
class HeldOutput {
public:
    // What is held: a painter draws onto its end.
    std::string& bytes() { return held_; }
    size_t pending() const { return held_.size() - taken_; }
    // The next byte the terminal has not taken.
    const char* next() const { return held_.data() + taken_; }
    // The terminal took `n` more bytes.
    void took(size_t n) {
        taken_ += n;
        if (taken_ == held_.size())
            clear();
        else if (taken_ >= kCompactAt)
            compact();
    }
    void clear() {
        held_.clear();
        taken_ = 0;
    }

private:
    static constexpr size_t kCompactAt = 65536;

    void compact() {
        held_.erase(0, taken_);
        taken_ = 0;
    }

    std::string held_;
    size_t taken_ = 0;  // from the front of held_
};

}  // namespace pc
