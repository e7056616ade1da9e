// The CPU as the main line enters the machine: its registers as a service
// call passes them, the interrupt flag, the vector table and the I/O bus.
// Plain state, so that a port access, a software interrupt or STI costs a few
// instructions and a call into the device or handler; the machine (which
// owns it) is entered only when a safe point finds its attention rung.
#pragma once

#include <cstdint>

#include "platform/devices/bus.h"
#include "platform/devices/keyboard.h"

namespace pc {

// A 16-bit register with byte halves, as AX/BX/CX/DX are on the 8086.
struct Reg16 {
    uint16_t x = 0;
    uint8_t h() const { return static_cast<uint8_t>(x >> 8); }
    uint8_t l() const { return static_cast<uint8_t>(x & 0xFF); }
    void set_h(uint8_t v) { x = static_cast<uint16_t>((x & 0x00FF) | (v << 8)); }
    void set_l(uint8_t v) { x = static_cast<uint16_t>((x & 0xFF00) | v); }
};

namespace flag {
constexpr uint16_t carry = 0x0001;
constexpr uint16_t zero = 0x0040;
constexpr uint16_t interrupt = 0x0200;
}  // namespace flag

struct Regs;
// An interrupt vector: a handler entered with the caller's registers.
using Handler = void (*)(Regs&);

struct Regs {
    Reg16 ax, bx, cx, dx, si, di;
    uint16_t flags = 0;     // carry and zero on return
    void* ptr = nullptr;    // DS:DX data pointer (buffers, paths)
    Handler vec = nullptr;  // ES:BX / DS:DX handler for DOS 35h/25h
};

struct Cpu {
    bool interrupt_flag = true;
    // Entries of the main line into the machine, for its busy-poll
    // detection (hardware interrupt handlers give theirs back).
    uint64_t entries = 0;
    Bus bus;
    Handler vectors[256] = {};
    // The BIOS keyboard buffer, whose head and tail pointers a program may
    // compare in the BIOS data area; none before the machine has booted.
    const Keyboard* keyboard = nullptr;

    // At power-on every port and vector given.
    constexpr Cpu(const Handler (&power_on)[256], Bus::Reader read, Bus::Writer write) : bus(read, write) {
        for (int n = 0; n < 256; ++n) vectors[n] = power_on[n];
    }
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;
};

namespace detail {
// The one CPU, of the one machine. Until the machine has booted, every port
// and vector boots it from the environment first, and the attention is rung
// so that the first safe point does too.
extern Cpu the_cpu;
// A safe point that found the attention rung: devices serviced when a pass
// is wanted, due interrupts delivered.
void take_interrupts();
}  // namespace detail

inline Cpu& cpu() { return detail::the_cpu; }

// PUSHF + CALL FAR into `h`: the handler runs with interrupts disabled, and
// the flag is as it was once it returns.
inline void call_handler(Cpu& c, Handler h, Regs& r) {
    const bool saved = c.interrupt_flag;
    c.interrupt_flag = false;
    h(r);
    c.interrupt_flag = saved;
}

namespace detail {
// An entry of the main line into the machine: with interrupts enabled, a
// safe point, which enters the machine only when its attention is rung.
inline void safe_point(Cpu& c) {
    ++c.entries;
    if (c.interrupt_flag && c.bus.attention.look) take_interrupts();
}
}  // namespace detail

}  // namespace pc
