// The line editor: keys from both sides echoed to the caller and the local
// screen, Backspace and DEL, a BEL for a full buffer; the caller's cursor and
// function keys, which a terminal sends as escape sequences, leave nothing in
// the line. The sysop's function keys, the time check and the status-line
// refresh keep working while it waits.
#include <cstring>

#include "kit/doorkit.h"
#include "kit/input/caller_sequence.h"

namespace {

constexpr uint16_t kCmdlineSize = sizeof cmdline;
constexpr uint8_t kDel = 0x7F;
// Every character from 20h up is stored but FFh, the CP437 no-break space,
// which shows as nothing and is telnet's IAC on the wire.
constexpr uint8_t kFirstStored = 0x20;
constexpr uint8_t kLastStored = 0xFE;

// CP437's own capital of each small letter that has one; the others (ë, á,
// ...) have none in the code page and stay as typed.
constexpr uint8_t kCp437Pairs[][2] = {
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x87, 0x80},  // ç Ç
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
};

uint8_t capital(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
    for (const auto& pair : kCp437Pairs)
        if (pair[0] == c) return pair[1];
    return c;
}

}  // namespace

void purge_buffer(char* buffer, uint16_t count) { std::memset(buffer, 0, count); }

void input(char* buffer, uint16_t size) {
    cmdline_parsing = 0;
    purge_buffer(buffer, size);
    uint16_t length = 0;
    status_refresh = 0;
    caller_sequence::Filter sequence;
    for (;;) {
        if (DUMP_USER == 1) return;
        int16_t key = inkey();
        if (key_source == 1 && extended_key == 1 && sysop_key(scan_code)) {
            key = 0;
            key_source = 0;
        }
        if (key == pc::ascii::cr) return;
        check_time_left();
        if (status_refresh) refresh_status();
        const auto ch = static_cast<uint8_t>(key & 0xFF);
        if (ch == 0) continue;
        if (key_source == 2 && sequence.takes(ch)) continue;
        // DEL is what most terminals of today send for Backspace.
        if (ch == pc::ascii::bs || ch == kDel) {
            if (length > 0) {
                back_space(1);
                buffer[--length] = '\0';
            }
            continue;
        }
        if (ch < kFirstStored || ch > kLastStored) continue;
        // Room for the characters and the terminating NUL; a buffer of no
        // bytes takes nothing.
        if (uint32_t{length} + 1 >= size) {
            s_puts("\a");
            continue;
        }
        buffer[length++] = static_cast<char>(ch);
        const char echo[2] = {static_cast<char>(ch), '\0'};
        s_puts(echo);
    }
}

void get_cmdline() {
    input(cmdline, kCmdlineSize);
    for (char* p = cmdline; *p; ++p) *p = static_cast<char>(capital(static_cast<uint8_t>(*p)));
}

void get_cmdline_raw(int16_t erase) {
    get_cmdline();
    back_space(erase);
}
