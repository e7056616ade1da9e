// The terminal of a program the door runs (F5, dos_shell) for a viewer of
// the socket console: a pseudo-terminal made for it, whose output goes to
// that one viewer and whose input is that viewer's typing. Neither side
// waits for the other: the program waits for its viewer to read, and what is
// typed for a program that does not read is dropped beyond a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/consoles/frame_pacing.h"

struct pollfd;

namespace pc {

class ProgramTerminal {
public:
    ProgramTerminal() = default;
    ~ProgramTerminal() { close(); }
    ProgramTerminal(const ProgramTerminal&) = delete;
    ProgramTerminal& operator=(const ProgramTerminal&) = delete;

    // A new pseudo-terminal of `rows` x `cols`, and nothing typed for it;
    // false when none can be made.
    bool open(int rows, int cols);
    // The program loses its terminal, as on a hang-up.
    void close();
    bool is_open() const { return master_ >= 0; }
    // The terminal the program gets as its standard streams.
    int program_side() const { return slave_; }

    // The viewer's terminal has a new size.
    void resize(int rows, int cols);
    // Typed by the viewer, for the program.
    void type(const uint8_t* data, size_t size);
    // What the program wrote, onto the end of `out` while that holds less
    // than a bound, and what was typed for it, as far as it takes it now.
    // Answers whether anything was added to `out`.
    bool relay(HeldOutput& out);
    // Its terminal for a wait to poll: readable while `out` (the viewer's,
    // nullptr when it has gone) has room for the program's output, writable
    // while typing waits for the program.
    void add_poll_fd(std::vector<pollfd>& fds, const HeldOutput* out) const;

private:
    static constexpr size_t kOutputHeld = 65536;  // then the program waits for its viewer to read
    static constexpr size_t kTypedHeld = 4096;    // typed for a program that does not read: more is dropped

    int master_ = -1, slave_ = -1;
    std::string typed_;
};

}  // namespace pc
