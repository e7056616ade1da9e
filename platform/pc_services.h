// The PC services the door kit calls: I/O ports, the interrupt flag,
// software interrupts, HLT, and the BIOS and DOS services reached through
// them, each as the kit relies on it. Nothing here names a host facility.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/devices/cpu.h"
#include "platform/pc_names.h"

namespace pc {

// --- CPU ---------------------------------------------------------------
// Every entry into the machine with interrupts enabled is a safe point at
// which due hardware interrupts are delivered. When nothing is due an entry
// is a look at the machine's attention and, for a port, one call into the
// device; a software interrupt is then a direct call of its vector.

inline uint8_t inportb(uint16_t port) {
    Cpu& c = cpu();
    detail::safe_point(c);
    return c.bus.in(port);
}
inline void outportb(uint16_t port, uint8_t value) {
    Cpu& c = cpu();
    detail::safe_point(c);
    c.bus.out(port, value);
}
inline void disable() { cpu().interrupt_flag = false; }  // CLI
inline void enable() {  // STI (a safe point)
    Cpu& c = cpu();
    c.interrupt_flag = true;
    detail::safe_point(c);
}
// PUSHF: the interrupt flag as flag::interrupt.
inline uint16_t save_flags() { return cpu().interrupt_flag ? flag::interrupt : 0; }
inline void restore_flags(uint16_t flags) {  // POPF
    if (flags & flag::interrupt)
        enable();
    else
        disable();
}
// PUSHF + CALL FAR: pass a call on to a saved handler.
inline void chain(Handler h, Regs& r) { call_handler(cpu(), h, r); }
// INT n: clears the interrupt flag, enters the vector, restores the flags.
inline void intr(uint8_t n, Regs& r) {
    Cpu& c = cpu();
    detail::safe_point(c);
    chain(c.vectors[n], r);
}
// The keyboard buffer's head and tail in the BIOS data area (0040:001A and
// 0040:001C) compared, as a program may do in place of 16h/01h: true when
// no key waits. A look at memory, not a service: it counts as no poll.
inline bool bios_keyboard_empty() {
    const Keyboard* k = cpu().keyboard;
    return !k || k->buffer.empty();
}
// HLT: wait for the next interrupt without burning CPU.
void halt();

// --- BIOS video conveniences: page 0, one interrupt 10h call each, so that
// whatever hooks that vector sees them as it sees every other caller's.
struct CursorPos {
    uint8_t row = 0, col = 0;
};
struct Rect {
    uint8_t top = 0, left = 0, bottom = 0, right = 0;  // inclusive
};
void set_cursor(uint8_t row, uint8_t col);           // 02h
CursorPos read_cursor();                             // 03h
void scroll_up(Rect r, uint8_t lines, uint8_t blank_attr);  // 06h; 0 lines clears the rectangle
uint8_t read_char();                                 // 08h: the character at the cursor
void write_char_attr(uint8_t ch, uint8_t attr);      // 09h, one cell; the cursor stays
void teletype(uint8_t ch);                           // 0Eh
// 13h: `count` characters from (row, col) in `attr`, the cursor after them.
void write_string(uint8_t row, uint8_t col, const uint8_t* text, uint16_t count, uint8_t attr);
// 13h: `count` cells from (row, col), a character and an attribute each, the
// cursor after them.
void write_cells(uint8_t row, uint8_t col, const uint8_t* cells, uint16_t count);

// --- Video memory: the text page at B800:0000, row by row, a character
// byte and an attribute byte for each of its 80x25 cells, read and written
// as a program copies it directly (no BIOS call, so no hook sees it).
constexpr size_t kTextPageBytes = 80 * 25 * 2;
void copy_from_video(uint8_t* to);
void copy_to_video(const uint8_t* from);

// --- BIOS time of day
// 1Ah/00h: timer ticks since midnight, about 18.2 a second (65536/1193182 s
// each); the count starts again from 0 at midnight.
uint32_t read_ticks();

// --- DOS conveniences, through interrupt 21h unless said otherwise --------
void dos_putc(uint8_t ch);                // 02h: to the console device
Handler getvect(uint8_t n);              // 21h/35h
void setvect(uint8_t n, Handler h);      // 21h/25h
void* dos_alloc(uint32_t bytes);         // 21h/48h; nullptr when refused
void dos_free(void* block);              // 21h/49h
void delay(uint16_t ms);                 // the machine's clock, no 21h call; interrupts keep being delivered
[[noreturn]] void exit_process(uint8_t code);  // 21h/4Ch
// DOS file calls through 21h; a refusal (carry set) answers false or -1.
bool file_open(const char* path, uint8_t mode, int16_t& handle);  // 3Dh
bool file_seek(int16_t handle, int32_t offset);                   // 42h, from the start
bool file_seek_end(int16_t handle);                               // 42h, to the end
// 5Bh: a new file, opened for reading and writing; refused when it exists.
bool file_create_new(const char* path, int16_t& handle);
int32_t file_read(int16_t handle, void* buffer, uint16_t count);   // 3Fh: bytes read
int32_t file_write(int16_t handle, const void* buffer, uint16_t count);  // 40h: bytes written
void file_close(int16_t handle);                                  // 3Eh
// Environment lookup, from the host rather than through 21h: the value, or nullptr.
const char* dos_getenv(const char* name);
// Run a program and wait, on the host rather than through 21h/4Bh; answers
// its exit code, or -1 when it cannot run.
// With a null program, the command line runs through the interpreter.
int dos_exec(const char* program, const char* command_line);

// --- Idle hints. Not DOS or BIOS services: a program that waits by polling
// may say when the next thing it could do falls due, so that a waiting
// machine sleeps until then instead of waking for every timer tick. The
// ticks that fall due meanwhile are delivered, in order, when it wakes. A
// hint holds until the machine next wakes, for whatever reason (a key, a
// byte from the line, a signal): the program gives it again as it goes on
// waiting. The machine sleeps longer than its usual batch of ticks only
// when both are said, each for its own side; without them it wakes for the
// timer as it always has. On a PC without such a service they would do
// nothing.
// Said by a timer handler: nothing it does on the next `ticks` timer ticks
// can be seen.
void idle_for_ticks(uint32_t ticks);
// Said by the waiting main line: nothing it does before the DOS clock's
// next minute can be seen.
void idle_until_next_minute();
// Said by the waiting main line: it may act again once the next `ticks`
// timer ticks have come (at once for 0), whatever it said before of its
// next moment.
void idle_main_for_ticks(uint32_t ticks);

}  // namespace pc
