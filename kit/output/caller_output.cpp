// Output to the caller and the local screen. The caller's copy goes to the
// serial driver; the local copy is drawn on one of two paths:
//   BIOS path (local_putc/local_puts): cells written with 10h/09h in
//     text_attr, control codes and bytes 80h-FFh by 10h/0Eh; escape sequences
//     show as glyphs, so it is for plain text;
//   console path (console_puts): a DOS 40h write to the console driver,
//     which interprets ANSI sequences.
// Both end in the protected window: their line feeds, scrolls and cursor
// moves pass through int10_hook and dos_output_hook.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "kit/doorkit.h"

const char* const color_table[18] = {
    "\x1b[0m",        "\x1b[34;40;40m", "\x1b[0;32;40m", "\x1b[0;36;40m", "\x1b[0;31;40m", "\x1b[0;35;40m",
    "\x1b[0;33;40m",  "\x1b[0;37;40m",  "\x1b[1;30;40m", "\x1b[1;34;40m", "\x1b[1;32;40m", "\x1b[1;36;40m",
    "\x1b[1;31;40m",  "\x1b[1;35;40m",  "\x1b[1;33;40m", "\x1b[1;37;40m", "\x1b[0;30;47m", "\x1b[0;31;47m",
};

namespace {

constexpr int16_t kLastColorNumber = 17;
constexpr int16_t kFallbackColor = 7;
constexpr int16_t kRows = 25;
constexpr int16_t kCols = 80;
constexpr uint8_t kLastCol = 79;

bool mirrored() { return display == 1; }

// Decimal digits of 0..9999 into `out`, without leading zeros.
char* put_decimal(char* out, int16_t value) {
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<int16_t>(value / 10);
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

}  // namespace

void local_putc(uint8_t ch) {
    // Signed on purpose: bytes 80h-FFh go the teletype way with the controls
    // and keep the cell's attribute.
    if (static_cast<int8_t>(ch) > 0x1F) {
        pc::write_char_attr(ch, text_attr);
        const pc::CursorPos at = pc::read_cursor();
        if (at.col >= kLastCol) {
            // Through DOS, so that the line feed meets dos_output_hook and
            // scrolls the window on its bottom row.
            pc::dos_putc(pc::ascii::cr);
            pc::dos_putc(pc::ascii::lf);
        } else {
            pc::set_cursor(at.row, static_cast<uint8_t>(at.col + 1));
        }
        return;
    }
    pc::teletype(ch);
}

void local_puts(const char* s) {
    for (; *s; ++s) local_putc(static_cast<uint8_t>(*s));
}

void console_puts(const char* s) {
    // One DOS call for the whole text rather than one a character: the
    // window hook still meets every line feed on its own (dos_output_hook).
    for (size_t left = std::strlen(s); left > 0;) {
        const auto n = static_cast<uint16_t>(left < UINT16_MAX ? left : UINT16_MAX);
        pc::file_write(static_cast<int16_t>(pc::handle::std_output), s, n);
        s += n;
        left -= n;
    }
}

void transmit_data(const char* s) {
    if (carrier_lost == 0) sio_puts(s);
}

void s_puts(const char* s) {
    transmit_data(s);
    if (mirrored()) local_puts(s);
}

void s_putstd(const char* s) {
    transmit_data(s);
    if (mirrored()) console_puts(s);
}

void s_putsn(const char* s) {
    if (mirrored()) local_puts(s);
}

void s_putc(int16_t ch) {
    // Unlike the string operations, the caller's copy too follows display.
    if (!mirrored()) return;
    const auto b = static_cast<uint8_t>(ch & 0xFF);
    sio_putc(b);
    local_putc(b);
}

int16_t s_putv(const char* first, ...) {
    va_list ap;
    va_start(ap, first);
    for (const char* s = first; s; s = va_arg(ap, const char*)) s_puts(s);
    va_end(ap);
    return 0;
}

void newline() {
    s_puts("\r\n");
    ++linenum;
}

void back_space(int16_t n) {
    for (int16_t i = 0; i < n; ++i) s_puts("\b \b");
}

void clear_eol() {
    if (graphics) s_putstd("\x1b[K");
}

void pos_cursor(int16_t row, int16_t col) {
    if (!graphics || row < 1 || row > kRows || col < 1 || col > kCols) return;
    char seq[12];  // ESC [ rr ; cc H NUL
    char* p = seq;
    *p++ = '\x1b';
    *p++ = '[';
    p = put_decimal(p, row);
    *p++ = ';';
    p = put_decimal(p, col);
    *p++ = 'H';
    *p = '\0';
    s_putstd(seq);
}

void clear_row(int16_t row) {
    if (!graphics) return;
    pos_cursor(row, 1);
    clear_eol();
}

void color(int16_t n) {
    if (!graphics || n < 0 || n > kLastColorNumber) n = kFallbackColor;
    text_attr = static_cast<uint8_t>(n);
    if (graphics) s_putstd(color_table[n]);
}

void clr_screen() {
    if (DUMP_USER) return;
    if (graphics) {
        s_putstd("\x1b[2J");
        return;
    }
    transmit_data("\x0c");
    console_puts("\x1b[2J");
}
