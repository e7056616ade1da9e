// The kit-facing PC interface, forwarded to the one machine.
#include "platform/pc.h"

#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace pc {

uint8_t inportb(uint16_t port) { return machine().in(port); }
void outportb(uint16_t port, uint8_t value) { machine().out(port, value); }
void disable() { machine().set_interrupt_flag(false); }
void enable() { machine().set_interrupt_flag(true); }
// Pairs with restore_flags so critical sections nest: if interrupts were already off, this gives 0
// and the inner restore leaves them off.
uint16_t save_flags() { return machine().interrupts_enabled() ? flag::interrupt : 0; }
void restore_flags(uint16_t flags) { machine().set_interrupt_flag((flags & flag::interrupt) != 0); }
void intr(uint8_t n, Regs& r) { machine().interrupt(n, r); }
void chain(Handler h, Regs& r) { machine().call_handler(h, r); }
// Returns without sleeping when an interrupt is already deliverable; that one is delivered
// instead.
void halt() { machine().halt(); }

// Asks through 21h rather than reading the table directly, so a program's hook on 21h sees the
// request.
Handler getvect(uint8_t n) {
    Regs r;
    r.ax.set_h(dos_fn::get_vector);
    r.ax.set_l(n);
    intr(0x21, r);
    return r.vec;
}

void setvect(uint8_t n, Handler h) {
    Regs r;
    r.ax.set_h(dos_fn::set_vector);
    r.ax.set_l(n);
    r.vec = h;
    intr(0x21, r);
}

void* dos_alloc(uint32_t bytes) {
    Regs r;
    r.ax.set_h(dos_fn::allocate);
    r.cx.x = static_cast<uint16_t>(bytes & 0xFFFF);
    // Paragraphs, rounded up: 100 bytes give 115 / 16 = 7. The exact byte count travels beside it
    // in DX:CX.
    r.bx.x = static_cast<uint16_t>((bytes + 15) / 16);
    r.dx.x = static_cast<uint16_t>(bytes >> 16);
    intr(0x21, r);
    return (r.flags & flag::carry) ? nullptr : r.ptr;
}

void dos_free(void* block) {
    Regs r;
    r.ax.set_h(dos_fn::free);
    r.ptr = block;
    intr(0x21, r);
}

void delay(uint16_t ms) { machine().delay_ms(ms); }

void exit_process(uint8_t code) {
    Regs r;
    r.ax.set_h(dos_fn::exit);
    r.ax.set_l(code);
    intr(0x21, r);
    // Keeps the [[noreturn]] promise even if a hook on 21h returns.
    machine().end_process(code);  // not reached: 4Ch does not return
}

}  // namespace pc
