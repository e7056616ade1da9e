// Placeholder until the local screen and caller output land.
#include "kit/doorkit.h"

// Text goes to the caller through the serial driver until carrier is lost, and the s_ functions
// add a local copy, by BIOS teletype, only while display is 1.
uint8_t text_attr = 0;
volatile uint8_t window_bottom = 22;

static void tty(uint8_t ch) {
    pc::Regs r;
    r.ax.set_h(0x0E);
    r.ax.set_l(ch);
    pc::intr(0x10, r);
}

void local_putc(uint8_t ch) { tty(ch); }
void local_puts(const char* s) {
    while (*s) tty(static_cast<uint8_t>(*s++));
}
// Teletype output does not interpret ANSI, so escape sequences show as glyphs.
void console_puts(const char* s) { local_puts(s); }
void transmit_data(const char* s) {
    if (!carrier_lost) sio_puts(s);
}
void s_puts(const char* s) {
    transmit_data(s);
    if (display == 1) local_puts(s);
}
void s_putstd(const char* s) { s_puts(s); }
void s_putsn(const char* s) {
    if (display == 1) local_puts(s);
}
void newline() {
    s_puts("\r\n");
    ++linenum;
}
void color(int16_t) {}
void clr_screen() {}
int16_t set_text_attr(int16_t attr) {
    text_attr = static_cast<uint8_t>(attr);
    return attr;
}
#include <cstdarg>
// The arguments must end with a null pointer, the loop's only stop; a null first sends nothing.
int16_t s_putv(const char* first, ...) {
    va_list ap;
    va_start(ap, first);
    for (const char* s = first; s; s = va_arg(ap, const char*)) s_puts(s);
    va_end(ap);
    return 0;
}
