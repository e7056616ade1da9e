// How the board and its host backends see each other. A backend (a caller's
// line, a sysop's console, the host's signals, the scripted host of a test)
// is handed a small link when the board is assembled, never the machine:
// the clock, whether the host is ending the call, and the device it serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/devices/device.h"

namespace pc {

class Clock;
struct Screen;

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

// The PC's keyboard as the sysop types on it (a console, a key script).
class KeyboardLink {
public:
    // The key word that stands for Ctrl-Break in a key script.
    static constexpr uint16_t kCtrlBreakWord = 0x0000;

    // A key typed at the PC's keyboard: into the BIOS buffer, or, when the
    // buffer is full, lost with the beep a PC gives, which the sysop hears
    // as a bell rung on the local screen (the speaker BEL rings too) and the
    // caller never does. Answers whether the key went in.
    virtual bool key_typed(uint16_t word) = 0;
    // The PC's Ctrl-Break (the sysop's Ctrl-C, or the host's SIGINT): the
    // program's own break handler (23h) gets it at the next safe point, and
    // every wait left passes at once, so the door closes without delay.
    virtual void ctrl_break() = 0;
    // Key words waiting in the BIOS buffer.
    virtual size_t keys_waiting() const = 0;
    // A key of a script: a key word, or kCtrlBreakWord.
    void press(uint16_t word) {
        if (word == kCtrlBreakWord)
            ctrl_break();
        else
            key_typed(word);
    }

protected:
    ~KeyboardLink() = default;
};

// What a sysop's console has to say: a line on the host's standard error,
// where the board lets one go, and a line for the call log, which the board
// keeps for the kit to take (pc::take_console_note).
class ConsoleReports {
public:
    virtual void report(const std::string& line) = 0;
    virtual void note(std::string line) = 0;

protected:
    ~ConsoleReports() = default;
};

// What a sysop's console sees of the PC: its clock, the screen it shows,
// the keyboard its keys type on, and where it says what it has to say.
struct ConsoleLink {
    Clock& clock;
    const Screen& screen;
    KeyboardLink& keyboard;
    ConsoleReports& reports;
};

// The sysop's own terminal, when the local console is on one. The door lends
// it to a program it runs (the DOS shell) and takes it back afterwards.
class SysopTerminal {
public:
    virtual ~SysopTerminal() = default;
    // Stops drawing and reading keys and puts the terminal back in the modes
    // it had before the door, the cursor at the PC cursor. Answers the
    // descriptors the program gets as its standard input and output, or -1
    // for both when there is no terminal to lend now.
    virtual void lend(int& in_fd, int& out_fd) = 0;
    // Raw mode again, and the whole screen drawn afresh.
    virtual void take_back() = 0;
    // The terminal lent is one made for the program (a pseudo-terminal
    // relayed elsewhere): the program leads a session of its own with it as
    // its controlling terminal, so that the terminal's Ctrl-C reaches it.
    virtual bool made_for_program() const { return false; }
};

// A sysop's console as the machine holds it: a device serviced at its
// passes, and the sysop's terminal for the programs the door runs.
class Console : public Device, public SysopTerminal {
public:
    // Whether it draws on the file `fd` reaches (a terminal console on its
    // terminal), where nothing else may be written.
    virtual bool draws_on(int /*fd*/) const { return false; }
};

}  // namespace pc
