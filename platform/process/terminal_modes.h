// The modes of a terminal the process changes (the caller's pty or serial
// port, the sysop's terminal, the console viewer's), kept as they were found
// and put back however the process ends: on its way out, and from the
// handler of a fatal or ending signal, which may call give_back() and
// give_back_every_terminal().
#pragma once

#include <termios.h>

namespace pc {

class TerminalModes {
public:
    TerminalModes() = default;
    ~TerminalModes() { release(); }
    TerminalModes(const TerminalModes&) = delete;
    TerminalModes& operator=(const TerminalModes&) = delete;

    // Keeps the modes of the terminal `fd` reaches as they are now (a
    // terminal kept before by this one goes back first). False, and nothing
    // kept, when `fd` is no terminal, when the terminal is kept already
    // (through another descriptor: keeping it again would keep modes the
    // process has set) or when no place is left; its modes are then not to
    // be changed.
    bool keep(int fd);
    bool kept() const { return slot_ >= 0; }
    // The modes as found.
    const termios& found() const;
    // `modes` set on the terminal now; the modes found go back at the end.
    void set(const termios& modes);
    // Raw: every byte as it is typed, one at a time, nothing echoed or
    // turned into a signal.
    void set_raw();
    // Whether the terminal has modes the process set.
    bool changed() const;
    // The modes found, back on the terminal: at once (TCSANOW), since
    // waiting for the output to drain would wait for a terminal that may
    // never read it, or once what was written has gone (TCSADRAIN). Safe in
    // a signal handler. They stay kept: set() changes the terminal again.
    void give_back(int when = TCSANOW) const;
    // give_back(), and the terminal no longer kept.
    void release();

private:
    int slot_ = -1;
};

// Every kept terminal that has modes the process set, back as found, the
// last place taken first. Safe in a signal handler.
void give_back_every_terminal();

}  // namespace pc
