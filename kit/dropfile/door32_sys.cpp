// DOOR32.SYS, the drop file boards of today write for native doors: eleven
// lines, read by the line-format reader through this table.
#include "kit/dropfile/door32.h"
#include "kit/dropfile/line_forms.h"

namespace line_form {

namespace {

constexpr size_t kHandleWidth = 11;  // a sign and ten digits

// Line 1: one digit 0, 1 or 2.
bool comm_type_line(const Line& l) {
    const uint8_t c = first_char(l);
    if (l.n != 1 || c < '0' || c > '0' + door32_comm::telnet) return false;
    comm_type = static_cast<int16_t>(c - '0');
    // The UART card answers wherever the door addresses it; a remote call
    // uses COM1.
    const bool remote = comm_type != door32_comm::local;
    port = remote ? 1 : 0;
    aport[0] = remote ? '1' : '0';
    aport[1] = '\0';
    if (!remote) std::strcpy(baud_rate, "Local");
    return true;
}

}  // namespace

bool door32_sys_line(int n, const Line& l) {
    switch (n) {
        case 1: return comm_type_line(l);
        case 2: comm_handle = long_number(l, kHandleWidth); break;
        case 3:
            if (comm_type != door32_comm::local) text<6>(l, baud_rate);
            break;
        case 4: text<30>(l, bbs_id); break;
        case 5: user_record = number(l, 5); break;
        case 6:
            text<25>(l, fullname);
            first_word();
            break;
        case 7: text<25>(l, alias); break;
        case 8:
            user.security = low_byte(number(l, 5));
            text<5>(l, security_level);
            break;
        case 9:
            text<5>(l, min_remaining);
            min_left = number(l, 5);
            break;
        case 10:
            // ANSI, AVATAR, RIP and "max" terminals all take ANSI; anything
            // else is taken for plain ASCII.
            emulation = number(l, 5);
            graphics = emulation >= 1 && emulation <= 4 ? 1 : 0;
            break;
        case 11: text<5>(l, node); break;
        default: break;
    }
    return true;
}

}  // namespace line_form

int32_t door32_socket() {
    return DOOR32 == 1 && comm_type == door32_comm::telnet && comm_handle > 0 ? comm_handle : -1;
}
