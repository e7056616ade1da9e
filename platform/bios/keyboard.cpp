// BIOS keyboard, interrupt 16h.
#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

void bios_int16(Regs& r) {
    Machine& m = machine();
    Keyboard& kb = m.keyboard();
    switch (r.ax.h()) {
        case keyboard_fn::read_key:  // 00h: wait for and remove a key word
            while (kb.buffer.empty()) {
                enable();
                halt();
            }
            r.ax.x = kb.buffer.front();
            kb.buffer.pop_front();
            return;
        case keyboard_fn::key_status:  // 01h: ZF clear and AX = key when one waits
            // An empty keyboard is an idle poll; a poller that only waits
            // for a key halts here, as on a power-saving BIOS.
            if (kb.buffer.empty()) m.scheduler().idle_poll(true);
            if (kb.buffer.empty()) {
                r.flags |= flag::zero;
                return;
            }
            r.ax.x = kb.buffer.front();
            r.flags &= static_cast<uint16_t>(~flag::zero);
            return;
        default:
            return;
    }
}

}  // namespace

void install_keyboard(Machine& m) { m.set_vector(vector_no::keyboard, bios_int16); }

}  // namespace pc
