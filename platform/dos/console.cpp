// The console device (CON) behind DOS character output.
#include "platform/dos/dos.h"
#include "platform/pc.h"

namespace pc {

void console_device_write(uint8_t ch) {
    Regs r;
    r.ax.set_h(0x0E);
    r.ax.set_l(ch);
    intr(0x10, r);
}

}  // namespace pc
