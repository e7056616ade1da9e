// The serial card's far side: the line it owns, wired in place of another,
// and the machine's service calls handed on to it, each right after the
// card's own, so that the line gets whatever the card moved out first.
#include <algorithm>

#include "platform/devices/uart.h"

namespace pc {

void SerialLine::watch_modem(ModemWatcher* watcher) {
    watcher_ = watcher;
    shown_ = modem_status();
}

void SerialLine::describe(CallerTerminal&) {}

bool SerialLine::meet_terminal(TerminalMeeting, uint64_t) { return false; }

void SerialLine::modem_lines_moved() {
    if (!watcher_) return;
    const uint8_t lines = modem_status();
    if (lines == shown_) return;
    shown_ = lines;
    watcher_->modem_lines_changed(lines);
}

void Uart::attach_line(std::unique_ptr<SerialLine> line) {
    connect_line(nullptr);
    // What was taken ahead off the old line goes with it.
    ahead_.count = 0;
    line_ = std::move(line);
    connect_line(line_.get());
    // The new line is served from the next pass on.
    bus_.want_service();
}

void Uart::service(uint64_t now_ns) {
    serve_registers(now_ns);
    if (line_) line_->service(now_ns);
}

uint64_t Uart::next_deadline_ns() const {
    const uint64_t own = registers_deadline_ns();
    return line_ ? std::min(own, line_->next_deadline_ns()) : own;
}

void Uart::add_poll_fds(std::vector<pollfd>& fds) {
    about_to_wait();
    if (line_) line_->add_poll_fds(fds);
}

void Uart::flush_host() {
    if (line_) line_->flush_host();
}

void Uart::shutdown() {
    transmit(UINT64_MAX);
    if (line_) line_->shutdown();
}

void Uart::observe(const std::string& dir) {
    transmit(UINT64_MAX);
    if (line_) line_->observe(dir);
}

}  // namespace pc
