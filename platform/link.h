// How the board and its host backends see each other. A backend (a caller's
// line, a sysop's console, the host's signals, the scripted host of a test)
// is handed a small link when the board is assembled, never the machine:
// the clock, whether the host is ending the call, and the device it serves.
#pragma once

namespace pc {

class Clock;

// Whether, and how, the host is ending the call: its signals, and a line
// whose caller is gone for certain (process/signals.h keeps it).
class Ending {
public:
    // The host's SIGTERM: it asks the door to end.
    virtual bool termination_requested() const = 0;
    // The host's SIGHUP: the caller hung up.
    virtual bool hangup_seen() const = 0;
    // Every wait of the door should pass at once: SIGTERM, SIGINT, or a
    // caller gone for certain.
    virtual bool hurry_wanted() const = 0;
    // The call log's words for the first (`nth` 0) or the second (1) of the
    // host's SIGTERM and SIGHUP to come; nullptr where none has.
    virtual const char* end_signal(int nth) const = 0;
    // A line's caller is gone for certain: every wait passes from now on.
    virtual void caller_gone() = 0;

protected:
    ~Ending() = default;
};

// The call log's words for the host's SIGTERM, on any line.
constexpr const char kTerminationWords[] = "SIGTERM from the host";

// What a caller's line sees of the machine it serves.
struct HostLink {
    Clock& clock;
    Ending& ending;
};

}  // namespace pc
