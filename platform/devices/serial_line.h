// The far side of a serial card's line: a host backend (a caller on host
// descriptors, the scripted caller of simulated runs, or a layer over one of
// them) that knows nothing of the card beyond these operations, whose modem
// lines are given in the card's own MSR and MCR positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pollfd;

namespace pc {

struct CallerTerminal;  // platform/pc_host.h

// The steps of the door's meeting with the caller's terminal at open
// (pc::meet_caller_terminal).
enum class TerminalMeeting : uint8_t { begin, wait, end };

// Who hears at once of a change of a line's modem lines (the UART).
class ModemWatcher {
public:
    virtual void modem_lines_changed(uint8_t lines) = 0;

protected:
    ~ModemWatcher() = default;
};

// The card owns its line and serves it: the operations below come from the
// machine's safe points and must be cheap (a backend that talks to the host
// buffers, and does its system calls when serviced); the machine's service
// calls reach the line through its card, each right after the card's own,
// so that at the end the line gets what the card still held.
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Bytes towards the caller. The line takes every byte, as a modem takes
    // whatever the UART shifts out; it pushes back the way a modem does, by
    // dropping CTS while its buffer towards the caller is too full.
    virtual void send(const uint8_t* data, size_t n) = 0;
    // Bytes from the caller, at most `n`; the UART asks only while it has room,
    // so the line keeps whatever it is not asked for.
    virtual size_t receive(uint8_t* data, size_t n) = 0;
    // DCD, CTS, DSR and RI in their MSR positions (msr_bit::lines), as they are now.
    virtual uint8_t modem_status() = 0;
    // DTR, RTS, OUT1 and OUT2 in their MCR positions, on every change.
    virtual void set_modem_control(uint8_t mcr) = 0;
    // `watcher` hears of every change of modem_status() as the line makes
    // it, so that nobody need ask. A layer over another line passes it on
    // to the line it wraps.
    virtual void watch_modem(ModemWatcher* watcher);
    // What the line knows of the caller's terminal; a layer asks the line it
    // wraps first, then adds what it knows itself. Never a system call for a
    // line that knows nothing.
    virtual void describe(CallerTerminal& terminal);
    // The meeting with the caller's terminal: `begin`, then `wait` as long
    // as the answer is true (an answer is awaited) and time is left, then
    // `end`. A layer passes each step on to the line it wraps.
    virtual bool meet_terminal(TerminalMeeting step, uint64_t now_ns);
    // Why the caller is gone, when the host knows it for certain, looked at
    // afresh (pc::line_gone_for_certain gives the words); nullptr while the
    // caller may still be there, or when only the carrier can say.
    virtual const char* gone_for_certain() { return nullptr; }

    // --- Served by the card as the machine serves its devices (device.h):
    // a pass (moving bytes between the host and the line's buffers when
    // due), its deadline, the host descriptors a wait polls, the main line
    // turning to polling, the process ending (what it holds goes to the
    // host), and what a test observes of it.
    virtual void service(uint64_t /*now_ns*/) {}
    virtual uint64_t next_deadline_ns() const { return UINT64_MAX; }
    virtual void add_poll_fds(std::vector<pollfd>& /*fds*/) {}
    virtual void flush_host() {}
    virtual void shutdown() {}
    virtual void observe(const std::string& /*dir*/) {}

protected:
    // A line calls this wherever its modem lines may have moved.
    void modem_lines_moved();

private:
    ModemWatcher* watcher_ = nullptr;
    uint8_t shown_ = 0;
};

}  // namespace pc
