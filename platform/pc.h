// The PC as the door kit sees it: I/O ports, the interrupt flag, the vector
// table, software interrupts, HLT and the DOS/BIOS services reached through
// them. This is the only platform header the kit and the programs include;
// nothing here names a host facility.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/devices/uart_regs.h"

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

// --- Numbers of the PC's interrupts, services and controller ports --------
namespace vector_no {
constexpr uint8_t timer = 0x08;
constexpr uint8_t video = 0x10;
constexpr uint8_t keyboard = 0x16;
constexpr uint8_t time_of_day = 0x1A;
constexpr uint8_t dos = 0x21;
constexpr uint8_t ctrl_break = 0x23;
}  // namespace vector_no

namespace video_fn {
constexpr uint8_t set_cursor = 0x02;
constexpr uint8_t read_cursor = 0x03;
constexpr uint8_t scroll_up = 0x06;
constexpr uint8_t read_char_attr = 0x08;
constexpr uint8_t write_char_attr = 0x09;
constexpr uint8_t teletype = 0x0E;
}  // namespace video_fn

namespace keyboard_fn {
constexpr uint8_t read_key = 0x00;
constexpr uint8_t key_status = 0x01;
}  // namespace keyboard_fn

namespace time_fn {
constexpr uint8_t read_ticks = 0x00;
}  // namespace time_fn

namespace dos_fn {
constexpr uint8_t char_output = 0x02;
constexpr uint8_t set_vector = 0x25;
constexpr uint8_t get_date = 0x2A;
constexpr uint8_t get_time = 0x2C;
constexpr uint8_t get_vector = 0x35;
constexpr uint8_t open = 0x3D;
constexpr uint8_t close = 0x3E;
constexpr uint8_t read = 0x3F;
constexpr uint8_t write = 0x40;
constexpr uint8_t seek = 0x42;
constexpr uint8_t allocate = 0x48;
constexpr uint8_t free = 0x49;
constexpr uint8_t exit = 0x4C;
constexpr uint8_t create_new = 0x5B;
}  // namespace dos_fn

// ASCII control characters, by their usual names.
namespace ascii {
constexpr uint8_t ctrl_c = 0x03;
constexpr uint8_t bel = 0x07;
constexpr uint8_t bs = 0x08;
constexpr uint8_t tab = 0x09;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t ctrl_k = 0x0B;  // the caller's abort key
constexpr uint8_t ff = 0x0C;
constexpr uint8_t cr = 0x0D;
constexpr uint8_t xon = 0x11;   // DC1
constexpr uint8_t xoff = 0x13;  // DC3
constexpr uint8_t ctrl_z = 0x1A;  // DOS end of file
constexpr uint8_t esc = 0x1B;
}  // namespace ascii

// PC text attribute: foreground colour in bits 0-2 with bit 3 bright,
// background colour in bits 4-6, blink in bit 7.
namespace attr_bits {
constexpr uint8_t colour = 0x07;
constexpr uint8_t bright = 0x08;
constexpr int background_shift = 4;
constexpr uint8_t blink = 0x80;
}  // namespace attr_bits

// ANSI colour number (30-37 and 40-47 less the base) of each PC colour
// number. The map is its own inverse: PC blue 1 is ANSI 4 and ANSI blue 4 is
// PC 1, red the other way round, so it serves in both directions.
constexpr uint8_t pc_ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Standard DOS handles.
namespace handle {
constexpr uint16_t std_output = 1;
constexpr uint16_t std_error = 2;
}  // namespace handle

// The first 8259 interrupt controller.
namespace pic_port {
constexpr uint16_t command = 0x20;  // OCW2 (EOI), reads IRR/ISR per OCW3
constexpr uint16_t mask = 0x21;     // IMR: a set bit masks that IRQ
}  // namespace pic_port

namespace pic_cmd {
constexpr uint8_t eoi = 0x20;       // non-specific end of interrupt
constexpr uint8_t read_irr = 0x0A;  // OCW3: next read of port 20h gives IRR
constexpr uint8_t read_isr = 0x0B;  // OCW3: next read of port 20h gives ISR
}  // namespace pic_cmd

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
// Not a DOS service: the host's reason for the most recent open or create
// that was refused, in a few words to follow the file's name after a colon:
// "no such file", "permission denied", "a directory", "not a regular file",
// "locked by another program" (a sharing violation), or the C library's
// words for anything else. Empty until one is refused; kept until the next.
const char* last_file_error();
// Not a DOS service: one line of text for whoever started the door, on the
// host's standard error, which a DOS program has not got. Nothing is written
// when the sysop's terminal console draws the local screen on that terminal
// (the screen shows the text already), nor when standard error is the
// caller's line.
void host_report(const char* line);
// The same, written once the program has ended: after the sysop's terminal
// console has given its terminal back, so that the line stays in view below
// the last screen. Never on the caller's line.
void host_report_at_end(const char* line);
// Not a DOS service: should the process die of a fatal signal, the line
// "<date> <time> <prefix>killed by <signal>" is appended to `path` (the call
// log) on its way out. Texts longer than the room kept are cut; an empty
// path says nothing.
void note_crash_line(const char* path, const char* prefix);
// Environment lookup, from the host rather than through 21h: the value, or nullptr.
const char* dos_getenv(const char* name);
// Run a program and wait, on the host rather than through 21h/4Bh; answers
// its exit code, or -1 when it cannot run.
// With a null program, the command line runs through the interpreter.
int dos_exec(const char* program, const char* command_line);

// --- The command line, before the machine starts ---------------------------
// Takes the options in front of a program's other arguments and answers the
// index of the first other argument (argc when there is none). "--NAME=VALUE"
// sets the setting DOORKIT_NAME (NAME upper-cased, dashes as underscores) for
// this run, over the environment; "--help" or "-h" (a usage line naming
// `operand` and the settings) and "--version" (`version`) print on standard
// output and end the process with exit code 0; "--" ends the options. An
// unknown option or a value its setting does not take ends the process with
// a message on standard error and exit code 1. An argument after the first other one (the
// drop-file path) is left to the program, but one that names a setting as an
// option gets a line on standard error saying it is not taken. Nothing here
// starts the machine or touches a file; it must come before the first use of
// the machine.
int take_options(int argc, char** argv, const char* version, const char* operand);
// For a program that needed `operand` and was not given it: the usage line,
// pointing to --help, through host_report_at_end.
void say_usage_at_end(int argc, char** argv, const char* operand);

// --- The caller's line as the drop file names it ---------------------------
// Whether the settings name the caller's line (DOORKIT_LINE or --line=); that
// line is then the caller's, whatever the drop file says.
bool line_from_settings();
// The drop file has been read and the caller's line settled (a socket
// handle it names wired by attach_line_handle, or none): the sysop's
// terminal becomes the door's console now when this is a call a sysop
// started by hand, and is left alone when the board handed the caller over.
// A console on a socket (DOORKIT_CONSOLE=unix:PATH) is served from now on,
// at PATH with %N as `node`; `caller` and `program` are told to viewers
// that ask whose call it is.
void settle_console(const char* node, const char* caller, const char* program);
// A line for the call log from the sysop's console (where it is served, a
// viewer refused, a socket that could not be made): the oldest not yet
// taken, cut to fit `size` with its NUL; false when none is left.
bool take_console_note(char* line, std::size_t size);
// Wires the serial card to the connection the host hands over by number in
// its drop file: a connected stream socket on which the host has already set
// telnet up (the door offers nothing again, but escapes IAC and takes the
// protocol out, both ways). Answers null when wired, else what the handle is
// instead ("not a socket", ...).
const char* attach_line_handle(int32_t handle);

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
constexpr uint16_t file_exists = 80;
}  // namespace dos_error

}  // namespace pc
