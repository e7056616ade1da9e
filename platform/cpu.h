// The CPU as the main line enters the machine: its registers as a service
// call passes them, the interrupt flag, the vector table and the I/O bus.
// Plain state, so that a port access, a software interrupt or STI costs a few
// instructions and a call into the device or handler; the machine (which
// owns it) is entered only when a safe point finds its attention rung.
#pragma once

#include <cstdint>

#include "platform/devices/bus.h"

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
    // detection; inside a hardware interrupt handler they count elsewhere.
    uint64_t* entries = nullptr;
    Bus bus;
    Handler vectors[256] = {};
};

namespace detail {
// The booted machine's CPU; null until the machine boots.
extern Cpu* cpu;
// Boots the machine from the environment and answers its CPU.
Cpu& boot_cpu();
// A safe point that found the attention rung: devices serviced when a pass
// is wanted, due interrupts delivered.
void take_interrupts();
}  // namespace detail

inline Cpu& cpu() {
    Cpu* c = detail::cpu;
    return c ? *c : detail::boot_cpu();
}

namespace detail {
// An entry of the main line into the machine: with interrupts enabled, a
// safe point, which enters the machine only when its attention is rung.
inline void safe_point(Cpu& c) {
    ++*c.entries;
    if (c.interrupt_flag && c.bus.attention.look) take_interrupts();
}
}  // namespace detail

}  // namespace pc
