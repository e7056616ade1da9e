/*
 * Sorts the caller's bytes into typed text and cursor reports with a state machine that lives on
 * between push() calls. While a report is awaited, an ESC and what follows gather in held_. They
 * leave it as one report or, unchanged, as typed text, through a mismatch, flush() or give_up().
 */
#include "platform/lines/cursor_reports.h"

namespace pc {

namespace {
constexpr uint8_t kEsc = 0x1B;
}  // namespace

void CursorReports::push(const uint8_t* bytes, size_t n, std::string& typed, std::vector<CursorReport>& reports) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        switch (state_) {
            case State::ground: ground(b, typed); break;
            case State::escape:
                if (b != '[') {
                    not_a_report(b, typed);
                    break;
                }
                held_ += static_cast<char>(b);
                state_ = State::csi;
                numbers_[0] = numbers_[1] = 0;
                digits_ = 0;
                second_ = false;
                break;
            case State::csi:
                if (b >= '0' && b <= '9' && digits_ < kMaxDigits) {
                    held_ += static_cast<char>(b);
                    // Digits 2 and 4 make 0 * 10 + 2 = 2, then 2 * 10 + 4 = 24; five digits reach
                    // at most 99999, well inside 32 bits.
                    numbers_[second_ ? 1 : 0] = numbers_[second_ ? 1 : 0] * 10 + (b - '0');
                    ++digits_;
                } else if (b == ';' && !second_) {
                    held_ += static_cast<char>(b);
                    second_ = true;
                    digits_ = 0;
                } else if (b == 'R') {
                    // A number left at 0 counts as 1: ESC [ R gives 1, 1 and ESC [ 5 R gives 5, 1.
                    reports.push_back({numbers_[0] ? numbers_[0] : 1, numbers_[1] ? numbers_[1] : 1});
                    held_.clear();
                    state_ = State::ground;
                    // Cannot wrap below zero: ground() starts a report only while awaited_ is
                    // above zero, and give_up() drops the one under way.
                    --awaited_;
                } else {
                    not_a_report(b, typed);
                }
                break;
        }
    }
}

void CursorReports::ground(uint8_t b, std::string& typed) {
    if (b == kEsc && awaited_ > 0) {
        held_.assign(1, static_cast<char>(b));
        state_ = State::escape;
        return;
    }
    typed += static_cast<char>(b);
}

// What was held is the caller's after all; the byte that showed it starts
// afresh (it may be the ESC of a report).
void CursorReports::not_a_report(uint8_t b, std::string& typed) {
    typed += held_;
    held_.clear();
    state_ = State::ground;
    ground(b, typed);
}

void CursorReports::flush(std::string& typed) {
    typed += held_;
    held_.clear();
    state_ = State::ground;
}

void CursorReports::give_up(std::string& typed) {
    awaited_ = 0;
    flush(typed);
}

}  // namespace pc
