// What the caller's line knows of the terminal at its other end, and the
// door's meeting with it at open: the one place the kit asks, and the one
// place that waits for the answers.
#include "platform/devices/uart.h"
#include "platform/host/line_backends.h"
#include "platform/machine.h"
#include "platform/pc_host.h"

namespace pc {

namespace {

// The longest a caller whose terminal answers nothing waits at open.
constexpr uint64_t kMeetingNs = 300000000;
constexpr unsigned kLargestScreen = 500;

SerialLine* caller_line() {
    Uart* uart = machine().uart();
    return uart ? uart->line() : nullptr;
}

}  // namespace

bool real_screen_size(unsigned rows, unsigned cols) {
    return rows >= 2 && cols >= 2 && rows <= kLargestScreen && cols <= kLargestScreen;
}

bool take_screen_size(CallerTerminal& t, unsigned rows, unsigned cols, const char* from) {
    if (!real_screen_size(rows, cols)) return false;
    t.rows = static_cast<uint16_t>(rows);
    t.cols = static_cast<uint16_t>(cols);
    t.size_from = from;
    return true;
}

CallerTerminal caller_terminal() {
    CallerTerminal t;
    if (SerialLine* line = caller_line()) line->describe(t);
    return t;
}

void meet_caller_terminal() {
    SerialLine* line = caller_line();
    if (!line) return;
    Machine& m = machine();
    const uint64_t until = m.now_ns() + kMeetingNs;
    if (line->meet_terminal(TerminalMeeting::begin, m.now_ns()))
        m.scheduler().wait_while(until, [&] { return line->meet_terminal(TerminalMeeting::wait, m.now_ns()); });
    line->meet_terminal(TerminalMeeting::end, m.now_ns());
}

}  // namespace pc
