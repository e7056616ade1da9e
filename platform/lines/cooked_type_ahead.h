// What a cooked terminal did to the caller's first keys. A board may hand
// the door a pty in its cooked modes with the caller's type-ahead already
// through the line discipline, which has made every CR an LF (ICRNL); the
// door's own modes, set as it takes the terminal, only count for what comes
// after. The line takes those bytes back as they were typed: each such LF is
// the CR it was, and of a CR LF pair (LF LF by then) the second stays LF, as
// a caller's CR LF arrives on any other line.
#pragma once

#include <cstddef>

struct termios;

namespace pc {

class CookedTypeAhead {
public:
    // Before the door's modes are set on terminal `fd`, which has `modes`:
    // when it turns CR into LF, the conversion stops, and the bytes it has
    // already converted are counted (they lie in whole lines, all of which
    // a cooked terminal counts). Touches nothing on any other terminal.
    void take(int fd, const termios& modes);
    // The next `n` bytes read from the terminal, mended in place.
    void mend(char* data, size_t n);

private:
    size_t left_ = 0;         // bytes still to come that were read cooked
    bool after_enter_ = false;  // the last of them was an LF taken for CR
};

}  // namespace pc
