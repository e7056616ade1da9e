// The protected local window. The hooks on interrupts 10h and 21h hold every
// line feed, scroll, clear and cursor move of anyone on the machine inside
// rows window_top..window_bottom, so that the two status rows below stay put.
//
// The hooks keep nothing between calls but the window itself: every nested
// call (a window scroll from inside a line feed, the 02h line feeds of a 40h
// write coming back through this hook) has its own registers on its own
// stack, so any depth of nesting keeps each caller's return intact.
#include <cstring>

#include "kit/doorkit.h"
#include "kit/lifecycle/power_on_reset.h"

namespace {
constexpr uint8_t kNormalBottom = 22;
constexpr uint8_t kRightColumn = 79;
}  // namespace

uint8_t window_top = 0;
uint8_t window_left = 0;
volatile uint8_t window_bottom = kNormalBottom;
uint8_t window_right = kRightColumn;
uint8_t text_attr = 0;

namespace {

constexpr uint8_t kWindowBlank = 0x07;
constexpr uint8_t kFullBottom = 24;
constexpr pc::Rect kWholeScreen{0, 0, 24, 79};

uint8_t cursor_bios_row() { return pc::read_cursor().row; }

// One line up inside the window, the new bottom line blank in 07h.
void window_scroll() { pc::scroll_up(pc::Rect{window_top, window_left, window_bottom, window_right}, 1, kWindowBlank); }

void set_window_bottom(uint8_t row) {
    const uint16_t flags = pc::save_flags();
    pc::disable();
    window_bottom = row;
    pc::restore_flags(flags);
}

// A request taken here and not passed on returns as DOS and the BIOS do
// when they succeed: the caller's registers and flags, carry clear.
void return_done(pc::Regs& r) { r.flags &= static_cast<uint16_t>(~pc::flag::carry); }

// Passes the call on with a changed DH and gives the caller back its own.
void chain_with_row(pc::Handler next, pc::Regs& r, uint8_t row) {
    const pc::Reg16 caller_dx = r.dx;
    r.dx.set_h(row);
    pc::chain(next, r);
    r.dx = caller_dx;
}

// Passes part of the caller's 40h write on to DOS, the caller's registers kept.
void write_on(const pc::Regs& caller, const uint8_t* bytes, uint16_t count) {
    pc::Regs w = caller;
    w.cx.x = count;
    w.ptr = const_cast<uint8_t*>(bytes);
    pc::chain(old_int21, w);
}

}  // namespace

void int10_hook(pc::Regs& r) {
    switch (r.ax.h()) {
        case pc::video_fn::teletype:
            if (r.ax.l() == pc::ascii::lf && cursor_bios_row() >= window_bottom) {
                window_scroll();
                return return_done(r);
            }
            break;
        case pc::video_fn::scroll_up:
            if (r.dx.h() >= window_bottom) return chain_with_row(old_int10, r, window_bottom);
            break;
        case pc::video_fn::write_char_attr:
            text_attr = r.bx.l();
            break;
        case pc::video_fn::set_cursor:
            if (r.dx.h() > window_bottom) {
                window_scroll();
                return chain_with_row(old_int10, r, window_bottom);
            }
            break;
        default:
            break;
    }
    pc::chain(old_int10, r);
}

void dos_output_hook(pc::Regs& r) {
    switch (r.ax.h()) {
        case pc::dos_fn::char_output:
            if (r.dx.l() == pc::ascii::lf && cursor_bios_row() >= window_bottom) {
                window_scroll();
                return return_done(r);
            }
            break;
        case pc::dos_fn::write:
            if (r.bx.x == pc::handle::std_output || r.bx.x == pc::handle::std_error) {
                // Each line feed through 02h, back through this hook, which
                // keeps it in the window; the runs between them go on to DOS
                // as writes of their own, since nothing else in them needs
                // the window's say.
                const auto* bytes = static_cast<const uint8_t*>(r.ptr);
                const uint16_t count = bytes ? r.cx.x : 0;
                for (uint16_t i = 0; i < count;) {
                    if (bytes[i] == pc::ascii::lf) {
                        pc::dos_putc(pc::ascii::lf);
                        ++i;
                        continue;
                    }
                    const auto* lf = static_cast<const uint8_t*>(std::memchr(bytes + i, pc::ascii::lf, count - i));
                    const auto run = static_cast<uint16_t>(lf ? lf - (bytes + i) : count - i);
                    write_on(r, bytes + i, run);
                    i = static_cast<uint16_t>(i + run);
                }
                r.ax.x = count;
                return return_done(r);
            }
            break;
        case pc::dos_fn::exit:
            // A door that ends without close_door still lets its queued
            // output reach the caller and hands the port and vectors back
            // (which forgets this hook's own saved vector).
            if (port_active & 1) {
                const pc::Handler dos = old_int21;
                close_comm();
                return pc::chain(dos, r);
            }
            break;
        default:
            break;
    }
    pc::chain(old_int21, r);
}

void open_full_screen() {
    set_window_bottom(kFullBottom);
    pc::set_cursor(kNormalBottom, 0);
}

void restore_window() {
    const pc::CursorPos at = pc::read_cursor();
    if (at.row > kNormalBottom) pc::set_cursor(kNormalBottom, at.col);
    // Always back to the normal bottom: a cursor left higher up must not
    // shrink the window and hand the rows below it to the status line.
    set_window_bottom(kNormalBottom);
}

void clear_screen() {
    open_full_screen();
    pc::set_cursor(0, 0);
    pc::scroll_up(kWholeScreen, 0, kWindowBlank);
    status_refresh = 1;
}

void place_cursor(int16_t row, int16_t col) {
    pc::set_cursor(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(col - 1));
}

int16_t cursor_row() { return static_cast<int16_t>(pc::read_cursor().row + 1); }

int16_t cursor_col() { return static_cast<int16_t>(pc::read_cursor().col + 1); }

int16_t get_text_attr() { return text_attr; }

int16_t set_text_attr(int16_t attr) {
    text_attr = static_cast<uint8_t>(attr & 0xFF);
    return attr;
}

void kit_reset::window() {
    window_top = window_left = 0;
    window_bottom = kNormalBottom;
    window_right = kRightColumn;
    text_attr = 0;
}
