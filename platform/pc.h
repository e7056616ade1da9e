// The PC as the door kit sees it: I/O ports, the interrupt flag, the vector
// table, software interrupts, HLT and the DOS/BIOS services reached through
// them. This is the only platform header the kit and the programs include;
// nothing here names a host facility.
#pragma once

#include <cstdint>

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

// --- CPU ---------------------------------------------------------------
// Every entry into the machine with interrupts enabled is a safe point at
// which due hardware interrupts are delivered.
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
void disable();               // CLI
void enable();                // STI (a safe point)
uint16_t save_flags();        // PUSHF: the interrupt flag as flag::interrupt
void restore_flags(uint16_t flags);  // POPF
// INT n: clears the interrupt flag, enters the vector, restores the flags.
void intr(uint8_t n, Regs& r);
// PUSHF + CALL FAR: pass a call on to a saved handler.
void chain(Handler h, Regs& r);
// HLT: wait for the next interrupt without burning CPU.
void halt();

// --- DOS and BIOS conveniences (all go through interrupt 21h) ------------
Handler getvect(uint8_t n);              // 21h/35h
void setvect(uint8_t n, Handler h);      // 21h/25h
void* dos_alloc(uint32_t bytes);         // 21h/48h; nullptr when refused
void dos_free(void* block);              // 21h/49h
void delay(uint16_t ms);                 // interrupts keep being delivered
[[noreturn]] void exit_process(uint8_t code);  // 21h/4Ch
// Environment lookup: the value, or nullptr.
const char* dos_getenv(const char* name);
// Run a program and wait; answers its exit code, or -1 when it cannot run.
// With a null program, the command line runs through the interpreter.
int dos_exec(const char* program, const char* command_line);

// DOS file access and sharing modes (21h/3Dh AL).
namespace open_mode {
constexpr uint8_t read = 0x00;
constexpr uint8_t write = 0x01;
constexpr uint8_t read_write = 0x02;
constexpr uint8_t deny_all = 0x10;
constexpr uint8_t deny_write = 0x20;
constexpr uint8_t deny_read = 0x30;
constexpr uint8_t deny_none = 0x40;
}  // namespace open_mode

// DOS error codes returned in AX with carry set.
namespace dos_error {
constexpr uint16_t invalid_function = 1;
constexpr uint16_t file_not_found = 2;
constexpr uint16_t too_many_files = 4;
constexpr uint16_t access_denied = 5;
constexpr uint16_t invalid_handle = 6;
constexpr uint16_t insufficient_memory = 8;
constexpr uint16_t sharing_violation = 32;
}  // namespace dos_error

}  // namespace pc
