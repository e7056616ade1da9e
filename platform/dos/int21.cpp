// Interrupt 21h: one case per DOS function.
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/files.h"
#include "platform/dos/memory.h"
#include "platform/machine.h"

namespace pc {

namespace {

void clear_carry(Regs& r) { r.flags &= static_cast<uint16_t>(~flag::carry); }

bool break_key_waiting() {
    const Keyboard& kb = machine().keyboard();
    return !kb.buffer.empty() && (kb.buffer.front() & 0xFF) == ascii::ctrl_c;
}

// DOS looks for a Ctrl-C typed into the keyboard buffer at its character
// functions and then issues 23h. A Ctrl-Break (the latch) is the machine's
// to deliver (Machine::ctrl_break).
void check_break() {
    if (!break_key_waiting()) return;
    machine().keyboard().buffer.pop_front();
    Regs r;
    intr(vector_no::ctrl_break, r);
}

void dos_char_output(Regs& r) {  // 02h
    check_break();
    console_device_write(r.dx.l());
    r.ax.set_l(r.dx.l());
}

void dos_write(Regs& r) {  // 40h
    if (r.bx.x == 1 || r.bx.x == 2) {
        // Handles 1 and 2 are the console device, never the host's stdout,
        // which may be the caller's line.
        const auto* p = static_cast<const uint8_t*>(r.ptr);
        const uint16_t count = p ? r.cx.x : 0;  // no buffer: nothing written, and so reported
        if (count == 0) check_break();
        // Ctrl-C is looked for at every character, as 02h does. Keys reach
        // the buffer only between calls, so once none waits the rest of
        // the text goes to the console at once.
        for (uint16_t i = 0; i < count;) {
            check_break();
            if (!break_key_waiting()) {
                console_device_write(p + i, count - i);
                break;
            }
            console_device_write(p[i++]);
        }
        r.ax.x = count;
        clear_carry(r);
        return;
    }
    dos_write_file(r);
}

void dos_get_date(Regs& r) {  // 2Ah
    const DateTime t = machine().clock().local_time();
    r.cx.x = t.year;
    r.dx.set_h(t.month);
    r.dx.set_l(t.day);
    r.ax.set_l(t.weekday);
}

void dos_get_time(Regs& r) {  // 2Ch
    // Reading the clock is a poll: a loop that only watches the time waits.
    machine().scheduler().idle_poll(true);
    const DateTime t = machine().clock().local_time();
    r.cx.set_h(t.hour);
    r.cx.set_l(t.minute);
    r.dx.set_h(t.second);
    r.dx.set_l(t.hundredths);
}

// 48h. Paragraphs in BX as on DOS; DX:CX may give the exact byte count, so
// that a request can be refused by size in a simulated run.
void dos_allocate(Regs& r) {
    const uint32_t bytes = (uint32_t{r.dx.x} << 16) | r.cx.x;
    r.ptr = dos_memory_allocate(bytes ? bytes : uint32_t{r.bx.x} * 16);
    if (r.ptr) {
        clear_carry(r);
    } else {
        r.ax.x = dos_error::insufficient_memory;
        r.bx.x = 0;
        r.flags |= flag::carry;
    }
}

// Every function but character output, out of line so that the console
// driver's call for every byte stays short.
[[gnu::noinline]] void dos_service(Regs& r) {
    switch (r.ax.h()) {
        case dos_fn::set_vector: return machine().set_vector(r.ax.l(), r.vec);
        case dos_fn::get_date: return dos_get_date(r);
        case dos_fn::get_time: return dos_get_time(r);
        case dos_fn::get_vector: r.vec = machine().vector(r.ax.l()); return;
        case dos_fn::open: return dos_open(r);
        case dos_fn::close: return dos_close(r);
        case dos_fn::read: return dos_read(r);
        case dos_fn::write: return dos_write(r);
        case dos_fn::seek: return dos_seek(r);
        case dos_fn::allocate: return dos_allocate(r);
        case dos_fn::free: std::free(r.ptr); return clear_carry(r);
        case dos_fn::create_new: return dos_create_new(r);
        case dos_fn::exit: return machine().dos_exit(r.ax.l());
        default:
            r.ax.x = dos_error::invalid_function;
            r.flags |= flag::carry;
            return;
    }
}

void dos_int21(Regs& r) {
    if (r.ax.h() == dos_fn::char_output) return dos_char_output(r);
    dos_service(r);
}

// The default Ctrl-Break handler ends the program as DOS does, but visibly.
void dos_default_break(Regs&) {
    for (const char* p = "^C\r\n"; *p; ++p) console_device_write(static_cast<uint8_t>(*p));
    machine().end_process(1);
}

}  // namespace

void install_dos(Machine& m) {
    console_device_reset();
    reset_dos_files();
    reset_dos_memory(m.config().fail_alloc_sizes, m.config().fail_alloc_calls);
    m.set_vector(vector_no::dos, dos_int21);
    m.set_vector(vector_no::ctrl_break, dos_default_break);
}

void exit_process(uint8_t code) {
    Regs r;
    r.ax.set_h(dos_fn::exit);
    r.ax.set_l(code);
    intr(vector_no::dos, r);
    machine().end_process(code);  // not reached: 4Ch does not return
}

}  // namespace pc
