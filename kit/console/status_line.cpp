// The sysop's status line on the two bottom rows of the local screen: the
// caller page, the key list, the port status and the sysop-next flag. It is
// drawn through the BIOS with explicit attributes, with the full screen open,
// and the cursor and colour are put back afterwards so that the caller's
// output goes on where it was. Nothing of it reaches the caller.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"
#include "kit/dropfile/pcboard_layout.h"
#include "kit/lifecycle/power_on_reset.h"

namespace {
constexpr int16_t kCallerPage = 1;
constexpr int16_t kNoneChosen = 3;  // sysop_next_choice before Alt-N or Alt-X
}  // namespace

int16_t status_page = kCallerPage;
int16_t sysop_next_choice = kNoneChosen;
const char sysop_next_letters[3] = {'N', 'X', ' '};
char status_line1[81];
char status_line2[81];

namespace {

constexpr int16_t kKeysPage = 2;
constexpr int16_t kPortPage = 3;
constexpr int16_t kSysopNextOnly = 5;
constexpr int16_t kBlankRows = 6;

constexpr int16_t kFirstRow = 24;  // counted from 1, as place_cursor takes them
constexpr int16_t kSecondRow = 25;
constexpr int16_t kFlagColumn = 74;
constexpr int16_t kPortColumn = 20;
constexpr int16_t kTerminalColumn = 50;  // the caller's terminal, beside the port
constexpr int16_t kSecondRowStart = 3;
constexpr char kDteBaud[] = " DTE Baud: ";
constexpr char kCarrier[] = " Carrier : ";
// The UART's longest text, " Uart   : 16550A FIFO enabled", and a blank.
constexpr int16_t kUartWidth = 30;

constexpr uint8_t kPageAttr = 0x70;   // black on white
constexpr uint8_t kNodeAttr = 0x0B;   // bright cyan on black
constexpr uint8_t kFlagAttr = 0xF0;   // blinking black on white

constexpr size_t kClockColumn = 69;   // the clock, HH:MM, in columns 69-73
constexpr size_t kTimeWidth = 5;
constexpr size_t kHelpColumn = 46;
constexpr size_t kLastWritten = 79;   // column 80 of the last row is never written
constexpr int16_t kColorNumbers = 18;

constexpr uint16_t kSysopNextByte = pcboard::common::kSysopNext;

// Builds a row text in one of the 81-byte buffers; nothing is ever written
// past its 80 characters.
class Row {
public:
    explicit Row(char* buffer) : buf_(buffer) { buf_[0] = '\0'; }
    Row& add(const char* s, size_t most = 80) {
        for (size_t i = 0; s[i] && i < most && len_ < kRowWidth; ++i) buf_[len_++] = s[i];
        buf_[len_] = '\0';
        return *this;
    }
    Row& pad_to(size_t width) {
        while (len_ < width && len_ < kRowWidth) buf_[len_++] = ' ';
        buf_[len_] = '\0';
        return *this;
    }
    Row& cut_to(size_t width) {
        if (len_ > width) len_ = width;
        buf_[len_] = '\0';
        return *this;
    }
    size_t size() const { return len_; }

private:
    static constexpr size_t kRowWidth = 80;
    char* buf_;
    size_t len_ = 0;
};

struct CursorState {
    int16_t row, col, attr;
};

CursorState save_cursor_state() { return CursorState{cursor_row(), cursor_col(), get_text_attr()}; }

// The SGR string of a PC attribute, for attributes that no colour number names.
void attr_ansi(uint8_t attr, char* out) {
    char* p = out;
    for (const char* s = "\x1b[0;"; *s; ++s) *p++ = *s;
    if (attr & pc::attr_bits::blink) *p++ = '5', *p++ = ';';
    if (attr & pc::attr_bits::bright) *p++ = '1', *p++ = ';';
    *p++ = '3';
    *p++ = static_cast<char>('0' + pc::pc_ansi_colour[attr & pc::attr_bits::colour]);
    *p++ = ';';
    *p++ = '4';
    *p++ = static_cast<char>('0' + pc::pc_ansi_colour[(attr >> pc::attr_bits::background_shift) & pc::attr_bits::colour]);
    *p++ = 'm';
    *p = '\0';
}

void restore_cursor_state(const CursorState& saved) {
    place_cursor(saved.row, saved.col);
    set_text_attr(saved.attr);
    // The console driver drew the blank rows in black on white: it gets the
    // caller's colour back. An attribute beyond the colour numbers (the video
    // hook records whatever anyone wrote) is sent as its own SGR string.
    if (saved.attr >= 0 && saved.attr < kColorNumbers) {
        console_puts(color_table[saved.attr]);
    } else {
        char sgr[20];
        attr_ansi(static_cast<uint8_t>(saved.attr), sgr);
        console_puts(sgr);
    }
}

void status_begin() {
    status_busy = 1;
    open_full_screen();
    if (status_page == kBlankRows) return;
    place_cursor(kFirstRow, 1);
    set_text_attr(PCB12 == 1 ? kPageAttr : kNodeAttr);
    local_puts(node);
    if (node[0]) local_putc(' ');
    set_text_attr(kPageAttr);
}

// Columns the node number and its blank take at the start of the first row.
size_t node_width() {
    const size_t n = std::strlen(node);
    return n ? n + 1 : 0;
}

void caller_page() {
    Row line1(status_line1);
    line1.add("(").add(baud_rate).add(error_connection != 0 && local == 0 ? "E) " : ") ");
    line1.add(fullname).add(" - ").add(user.city);
    // The clock keeps its columns whatever the node and the caller text: the
    // text is cut, or padded, to end in column 68.
    const size_t text_width = kClockColumn - 1 - node_width();
    line1.cut_to(text_width).pad_to(text_width);
    line1.add(system_time_HHMMSS, kTimeWidth).add(" ");
    // A short logon time is padded, so that its blank still ends the row.
    const size_t logon_at = line1.size();
    line1.add(time_logged, kTimeWidth).pad_to(logon_at + kTimeWidth).add(" ");
    local_puts(status_line1);

    Row line2(status_line2);
    line2.add(todays_date_MMDDYY);
    if (PCB12 != 1 && !(PCB == 1 && USERSFILE == 0)) {
        line2.add("  Sec=");
        if (WILDCAT == 1 || GAP == 1 || DOOR32 == 1) {
            line2.add(security_level);
        } else {
            char level[4];
            std::snprintf(level, sizeof level, "%u", unsigned{user.security});
            line2.add(level);
        }
    }
    line2.add("          ");
    if (!(WILDCAT == 1 || GAP == 1 || DOOR32 == 1)) {
        if (callalarm != 0) line2.add("(A)");
        if (pagebell != 0) line2.add("(B)");
        if (printer != 0) line2.add("(P)");
    }
    line2.pad_to(kHelpColumn - 1).add("ALT-H=Help");
    // The name ends in column 79; a longer one is cut there.
    const size_t name = std::strlen(progname);
    const size_t room = kLastWritten > line2.size() ? kLastWritten - line2.size() : 0;
    line2.pad_to(kLastWritten - (name < room ? name : room)).add(progname, room);
    local_puts(status_line2);

    show_sysop_next(0);
}

void keys_page() {
    local_puts(" Alt ->  N=Next X=DOS H=Com port status");
    place_cursor(kSecondRow, kSecondRowStart);
    local_puts(" F3=Print F4=PageBell F5=Shell F7=CallAlarm F8=Exit Door F9=Toggle Screen");
}

// The port page's second column: column 20, or just after the longer of the
// two first texts where a long node number or a six-digit speed reaches it,
// so that nothing is written over; both rows keep it.
int16_t port_column() {
    const size_t row24 = node_width() + std::strlen(kDteBaud) + std::strlen(bps_open);
    const size_t row25 = size_t{kSecondRowStart} - 1 + std::strlen(kCarrier) + std::strlen(baud_rate);
    const size_t after = (row24 > row25 ? row24 : row25) + 1;
    return after > size_t{kPortColumn} ? static_cast<int16_t>(after) : kPortColumn;
}

// What the caller's terminal is, as far as the line knows: " Screen : 80x24
// UTF-8" and " Term   : " with the telnet client's terminal type, in column
// 50, or after the UART's longest text where the port column has moved.
void terminal_status(int16_t port_col) {
    if (local == 1) return;
    const pc::CallerTerminal t = pc::caller_terminal();
    if (!t.rows && !t.type[0] && std::strcmp(t.charset_from, "setting") == 0) return;
    const int16_t column = std::max<int16_t>(kTerminalColumn, static_cast<int16_t>(port_col + kUartWidth));
    char screen[32] = "?";
    if (t.rows) std::snprintf(screen, sizeof screen, "%ux%u", unsigned{t.cols}, unsigned{t.rows});
    place_cursor(kFirstRow, column);
    local_puts(" Screen : ");
    local_puts(screen);
    local_puts(t.utf8 ? " UTF-8" : " CP437");
    if (!t.type[0]) return;
    // Up to column 79, where the row's writing ends.
    constexpr size_t kMostRoom = kLastWritten - (kTerminalColumn + sizeof " Term   : " - 1) + 1;
    const size_t room = kLastWritten - (static_cast<size_t>(column) + sizeof " Term   : " - 1) + 1;
    char type[kMostRoom + 1];
    size_t n = 0;
    for (; t.type[n] && n < room; ++n) type[n] = t.type[n];
    type[n] = '\0';
    place_cursor(kSecondRow, column);
    local_puts(" Term   : ");
    local_puts(type);
}

void port_page() {
    const int16_t column = port_column();
    local_puts(kDteBaud);
    local_puts(bps_open);
    place_cursor(kFirstRow, column);
    local_puts(" ErrCorr: ");
    local_puts(error_connection != 0 ? "Yes" : "No");
    place_cursor(kSecondRow, kSecondRowStart);
    local_puts(kCarrier);
    local_puts(baud_rate);
    place_cursor(kSecondRow, column);
    local_puts(" Uart   : ");
    if (baud_rate[0] == 'L')
        local_puts("N/A");
    else if (fifo_enabled == 1)
        local_puts("16550A FIFO enabled");
    else
        local_puts("8250/16450");
    terminal_status(column);
}

// The console driver clears both rows in black on white.
void blank_status_rows() {
    console_puts("\x1b[0;30;47m");
    place_cursor(kFirstRow, 1);
    console_puts("\x1b[K");
    place_cursor(kSecondRow, 1);
    console_puts("\x1b[K");
}

bool drawable() { return status_busy != 1 && display == 1; }

}  // namespace

void show_sysop_next(int16_t apply) {
    if (display != 1 || (line_format & 1) || !dropfile_image) return;
    place_cursor(kFirstRow, kFlagColumn);
    uint8_t letter;
    if (apply && (sysop_next_choice == 0 || sysop_next_choice == 1)) {
        const uint8_t on_screen = pc::read_char();
        letter = static_cast<uint8_t>(sysop_next_letters[sysop_next_choice]);
        if (letter == on_screen) letter = ' ';  // the same key again turns the flag off
        dropfile_image[kSysopNextByte] = letter;
    } else {
        letter = dropfile_image[kSysopNextByte];
    }
    // A control byte from a damaged drop file is shown as the blank it stands
    // for, never acted on by the teletype.
    if (letter < ' ') letter = ' ';
    if (letter != ' ') set_text_attr(kFlagAttr);
    local_putc(letter);
}

void draw_status() {
    const CursorState saved = save_cursor_state();
    status_begin();
    switch (status_page) {
        case kKeysPage: keys_page(); break;
        case kPortPage: port_page(); break;
        case kSysopNextOnly:
            status_page = kCallerPage;
            show_sysop_next(1);
            break;
        case kBlankRows: blank_status_rows(); break;
        default:
            status_page = kCallerPage;
            read_clock(system_time_HHMMSS);
            caller_page();
            break;
    }
    restore_window();
    restore_cursor_state(saved);
}

void refresh_status() {
    if (drawable()) {
        status_page = kCallerPage;
        draw_status();
        status_busy = 0;
    }
    status_refresh = 0;
}

void clear_status() {
    if (!drawable()) return;
    const int16_t page = status_page;
    status_page = kBlankRows;
    draw_status();
    status_page = page;
    status_line1[0] = status_line1[1] = '\0';
    status_line2[0] = status_line2[1] = '\0';
    status_refresh = 0;
    status_busy = 0;
}

void next_status_page() {
    if (!drawable()) return;
    clear_status();
    ++status_page;
    draw_status();
    status_busy = 0;
}

void choose_sysop_next(int16_t choice) {
    sysop_next_choice = choice;
    if (!drawable()) return;
    status_page = kSysopNextOnly;
    draw_status();
    status_busy = 0;
}

void kit_reset::status_line() {
    status_page = kCallerPage;
    sysop_next_choice = kNoneChosen;
    std::memset(status_line1, 0, sizeof status_line1);
    std::memset(status_line2, 0, sizeof status_line2);
}
