// The caller's terminal's answers to the door's cursor-position requests
// (ESC [ 6 n), taken out of what the caller sends as a stream: bytes in,
// typed bytes and reports out, however the bytes are split.
//   - A report is ESC [ row ; column R, each number of at most five digits;
//     an empty number is 1, as ECMA-48 defaults it. Only as many reports are
//     taken as are awaited (expect); with none awaited every byte is typed.
//   - Anything else is the caller's: an ESC [ that turns out to be no report
//     (a cursor key, ESC [ A) goes on to the door whole and in order, with
//     the byte that ended it.
//   - Bytes that may be the start of a report wait for the rest; flush()
//     says the wait is over and hands them on as typed.
// An 8-bit CSI (9Bh) is never a report: to a CP437 caller it is a glyph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct CursorReport {
    uint32_t row = 0, col = 0;  // counted from 1
};

class CursorReports {
public:
    static constexpr size_t kMaxDigits = 5;

    // `n` more reports are to come.
    void expect(unsigned n) { awaited_ += n; }
    unsigned awaited() const { return awaited_; }
    // Appends to `typed` every byte that is not part of an awaited report,
    // in order, and to `reports` every report taken out.
    void push(const uint8_t* bytes, size_t n, std::string& typed, std::vector<CursorReport>& reports);
    // Whether bytes wait for the rest of a report; whether those hold digits
    // already (ESC [ 2 4 ...), which no key the caller types pauses inside.
    bool pending() const { return state_ != State::ground; }
    bool pending_digits() const { return state_ == State::csi && held_.size() > 2; }
    size_t held() const { return held_.size(); }
    // The wait is over: bytes held go on as typed.
    void flush(std::string& typed);
    // No more reports are awaited: flush(), and every byte from now on is typed.
    void give_up(std::string& typed);

private:
    enum class State : uint8_t { ground, escape, csi };

    void ground(uint8_t b, std::string& typed);
    void not_a_report(uint8_t b, std::string& typed);

    State state_ = State::ground;
    unsigned awaited_ = 0;
    std::string held_;      // the bytes of the report under way
    uint32_t numbers_[2] = {};
    size_t digits_ = 0;     // of the number under way
    bool second_ = false;   // the ';' has come
};

}  // namespace pc
