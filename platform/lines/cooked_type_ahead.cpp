#include "platform/lines/cooked_type_ahead.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace pc {

void CookedTypeAhead::take(int fd, const termios& modes) {
    // Only the plain conversion can be undone: with INLCR too the two were
    // swapped, with IGNCR the CR is gone.
    if (!(modes.c_iflag & ICRNL) || (modes.c_iflag & (INLCR | IGNCR))) return;
    termios plain = modes;
    plain.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    if (tcsetattr(fd, TCSANOW, &plain) != 0) return;
    // From here on a CR stays a CR, so every LF it made is in the count.
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) left_ = static_cast<size_t>(waiting);
}

void CookedTypeAhead::mend(char* data, size_t n) {
    for (size_t i = 0; i < n && left_ > 0; ++i, --left_) {
        if (data[i] != '\n') {
            after_enter_ = false;
            continue;
        }
        if (after_enter_) {
            after_enter_ = false;  // the LF of a CR LF
            continue;
        }
        data[i] = '\r';
        after_enter_ = true;
    }
}

}  // namespace pc
