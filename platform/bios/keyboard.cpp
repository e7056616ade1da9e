// BIOS keyboard, interrupt 16h.
#include "platform/bios/bios.h"
#include "platform/machine.h"

namespace pc {

namespace {

// Empty status polls in a row after which the poller is taken to be waiting
// for a key, and the machine halts until the next interrupt instead of
// spinning (as power-saving BIOSes do).
constexpr unsigned kBusyPolls = 32;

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
            kb.idle_polls = 0;
            return;
        case keyboard_fn::key_status:  // 01h: ZF clear and AX = key when one waits
            if (kb.buffer.empty() && ++kb.idle_polls >= kBusyPolls) {
                kb.idle_polls = 0;
                enable();
                halt();
            }
            if (kb.buffer.empty()) {
                r.flags |= flag::zero;
                return;
            }
            kb.idle_polls = 0;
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
