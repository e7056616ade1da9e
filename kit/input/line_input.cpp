// The line editor: keys from both sides echoed to the caller and the local
// screen, backspace, a BEL for a full buffer; the sysop's function keys, the
// time check and the status-line refresh keep working while it waits.
#include <cstring>

#include "kit/doorkit.h"

namespace {

constexpr uint16_t kCmdlineSize = sizeof cmdline;

}  // namespace

void purge_buffer(char* buffer, uint16_t count) { std::memset(buffer, 0, count); }

void input(char* buffer, uint16_t size) {
    cmdline_parsing = 0;
    purge_buffer(buffer, size);
    uint16_t length = 0;
    status_refresh = 0;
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
        if (ch == pc::ascii::bs) {
            if (length > 0) {
                back_space(1);
                buffer[--length] = '\0';
            }
            continue;
        }
        // Signed on purpose: the controls and every byte from 80h up are
        // ignored alike.
        if (static_cast<int8_t>(ch) <= 0x1F) continue;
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
    for (char* p = cmdline; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

void get_cmdline_raw(int16_t erase) {
    get_cmdline();
    back_space(erase);
}
