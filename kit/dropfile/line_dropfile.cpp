// DOOR.SYS-style files, CALLINFO.BBS and DOOR32.SYS: one value a line, read in a single
// forward walk. The reader is positional: each form is taken from its own
// line, so a line that breaks its form spoils only its own field, and a file
// that ends early leaves the fields after its end as they were.
#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"
#include "kit/dropfile/dropfile_error.h"
#include "kit/dropfile/fields.h"
#include "kit/dropfile/line_forms.h"
#include "kit/lifecycle/power_on_reset.h"

uint8_t* dropfile_text = nullptr;

namespace {

using namespace line_form;

constexpr uint16_t kImageBytes = 4095;
constexpr uint8_t kCR = pc::ascii::cr, kLF = pc::ascii::lf, kCtrlZ = pc::ascii::ctrl_z;
constexpr uint8_t kMostLines = 255;  // dropfile_lines is a byte: it stops counting there
constexpr int kDoorSysShortForm = 31, kDoorSysLines = 52, kCallinfoLines = 38, kDoor32Lines = 11;
// A file that ends before the caller's time left holds no caller to serve:
// the name and the time are on these lines and above.
constexpr int kDoorSysTimeLine = 19, kCallinfoTimeLine = 5, kDoor32TimeLine = 9;
// The password is taken byte for byte: whatever it looks like, it is not text
// to convert.
constexpr int kDoorSysPassword = 14, kCallinfoPassword = 7;
constexpr size_t kScratchWidth = 10;

const char* const wildcat_baud[] = {"2400", "300", "1200", "9600", "19200", "Local"};
constexpr int kWildcatLocal = 5;

// Drops the CR of every CR LF and a CR that ends the text, closing the text up
// over them, and counts the line ends. A lone LF, as hosts on Unix write it,
// ends a line too. Ctrl-Z padding at the end of the file is not text.
size_t split_lines(uint8_t* t, size_t n) {
    while (n > 0 && t[n - 1] == kCtrlZ) --n;
    size_t out = 0;
    uint8_t lines = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = t[i];
        if (c == kCR && (i + 1 == n || t[i + 1] == kLF)) continue;
        if (c == kLF && lines < kMostLines) ++lines;
        t[out++] = c;
    }
    dropfile_lines = lines;
    return out;
}

class Lines {
public:
    Lines(uint8_t* text, size_t size) : pos_(text), end_(text + size) {}

    // The next line, or false at the end of the text. A CR, blanks or
    // Ctrl-Z that hosts leave at the end of a line are not part of its value
    // (a CR CR LF line end leaves a CR here). With `from_utf8` a line a host
    // wrote in UTF-8 is taken back to CP437.
    bool next(Line& line, bool from_utf8) {
        if (pos_ >= end_) return false;
        uint8_t* stop = pos_;
        while (stop < end_ && *stop != kLF) ++stop;
        size_t n = static_cast<size_t>(stop - pos_);
        while (n > 0 && (pos_[n - 1] == kCR || pos_[n - 1] == ' ' || pos_[n - 1] == kCtrlZ)) --n;
        line.p = reinterpret_cast<const char*>(pos_);
        line.n = from_utf8 ? utf8_to_cp437(pos_, n) : n;
        pos_ = stop < end_ ? stop + 1 : end_;
        return true;
    }

private:
    uint8_t* pos_;
    uint8_t* end_;
};

// --- The forms of a line only DOOR.SYS and CALLINFO.BBS have ---------------

// Y (odd code) is 1, N (even) is 0.
flag_t letter(const Line& l) { return static_cast<flag_t>(first_char(l) & 1); }

// MM-DD-YY (or MM/DD/YY) in the line's last eight characters, as YYMMDD. A
// line too short to hold a date leaves the field alone.
void date(const Line& l, char (&dst)[7]) {
    if (l.n < 8) return;
    const char* d = l.p + l.n - 8;
    const char yymmdd[6] = {d[6], d[7], d[0], d[1], d[3], d[4]};
    std::memcpy(dst, yymmdd, 6);
}

void skip(const Line& l) { text<kScratchWidth>(l, port_scratch); }

// "COM" and a digit: the digit as text and its value. A line without a digit
// there names no port.
void port_line(const Line& l) {
    const uint8_t ch = l.n > 3 ? static_cast<uint8_t>(l.p[3]) : 0;
    aport[0] = static_cast<char>(ch);
    aport[1] = '\0';
    port = (ch >= '0' && ch <= '9') ? static_cast<int16_t>(ch - '0') : 0;
}

bool conference_list(const Line& l) {
    auto* block = static_cast<char*>(pc::dos_alloc(static_cast<uint32_t>(l.n + 1)));
    if (!block) return false;
    std::memcpy(block, l.p, l.n);
    block[l.n] = '\0';
    conferences = block;
    return true;
}

// Every DOOR.SYS begins with its COM port ("COM1:", "COM0:" for a local
// call); a file that does not is some other file, or damaged.
bool names_com_port(const Line& l) {
    if (l.n < 3) return false;
    for (int i = 0; i < 3; ++i)
        if ((l.p[i] & ~0x20) != "COM"[i]) return false;
    return true;
}

bool all_digits(const Line& l) {
    if (l.n == 0) return false;
    for (size_t i = 0; i < l.n; ++i)
        if (l.p[i] < '0' || l.p[i] > '9') return false;
    return true;
}

// --- The tables ------------------------------------------------------------

// false only when the heap had no room for the conference list.
bool door_sys_line(int n, const Line& l) {
    switch (n) {
        case 1: port_line(l); break;
        case 2:
            if (port == 0)
                std::strcpy(baud_rate, "Local");
            else
                text<6>(l, baud_rate);
            break;
        case 3: parity = first_char(l); break;
        // Nodes up to 65535 keep every digit.
        case 4: text<5>(l, node); break;
        case 5: text<6>(l, bps_open); break;
        case 6:
            prev_used = 0;
            display = letter(l);
            break;
        case 7: printer = letter(l); break;
        case 8: pagebell = letter(l); break;
        case 9: callalarm = letter(l); break;
        case 10:
            text<25>(l, fullname);
            first_word();
            break;
        case 11: text<24>(l, user.city); break;
        case 12: text<13>(l, user.home_phone); break;
        case 13: text<13>(l, user.data_phone); break;
        case 14: text<12>(l, password); break;
        case 15:
            user.security = low_byte(number(l, 5));
            text<5>(l, security_level);
            break;
        case 16: user.times_on = number(l, 5); break;
        case 17: date(l, user.last_date); break;
        case 18: text<5>(l, sec_remaining); break;
        case 19:
            text<5>(l, min_remaining);
            min_left = number(l, 5);
            break;
        case 20:
            // GR has an even second letter; NG and 7E odd.
            graphics = (l.n >= 2 && !(static_cast<uint8_t>(l.p[1]) & 1)) ? 1 : 0;
            break;
        case 21:
            page_length = low_byte(number(l, 3));
            user.page_len = page_length;
            break;
        case 22:
            expert = letter(l);
            text<1>(l, user.last_time);
            break;
        case 23: return conference_list(l);
        case 24:
            current_conf = number(l, 3);
            user.last_conf = low_byte(current_conf);
            break;
        case 25: date(l, user.expire_date); break;
        case 26: user_record = number(l, 5); break;
        case 27:
            text<1>(l, user.protocol_letter);
            text<15>(l, protocol);
            break;
        case 28: text<5>(l, upload_total); break;
        case 29: text<5>(l, dload_total); break;
        case 30: text<5>(l, daily_bytes); break;
        case 31: dload_limit = number(l, 5); break;
        case 32: text<8>(l, caller_bday); break;
        case 33: text<15>(l, main_dir); break;
        case 34: text<15>(l, gen_dir); break;
        case 35: text<15>(l, sysop_name); break;
        case 36: text<15>(l, sysop_alias); break;
        case 37: text<5>(l, event_time); break;
        case 38: error_connection = letter(l); break;
        case 39: ansi_ng = letter(l); break;
        case 40: record_lock = letter(l); break;
        case 41: text<2>(l, default_color); break;
        case 42: time_credit = number(l, 5); break;
        case 43: text<8>(l, last_file_scan); break;
        case 44: text<5>(l, time_logged); break;
        case 45: text<5>(l, last_called); break;
        case 46: text<5>(l, daily_files); break;
        case 47: text<4>(l, max_files); break;
        case 48: text<10>(l, download_Kbytes); break;
        case 49: text<10>(l, upload_Kbytes); break;
        case 50: text<30>(l, user.comment1); break;
        case 51: text<5>(l, total_doors); break;
        case 52: text<5>(l, msgs_left); break;
        default: break;
    }
    return true;
}

// Speed codes 0..5 name a wildcat_baud entry. A host that writes the speed
// itself gets that; any other code names no speed and leaves baud_rate alone.
void wildcat_speed(const Line& l) {
    const uint8_t c = first_char(l);
    if (l.n == 1 && c >= '0' && c <= '5') {
        const int code = c - '0';
        std::strcpy(baud_rate, wildcat_baud[code]);
        if (code == kWildcatLocal) {
            local = 1;
            port = 0;
        }
    } else if (l.n >= 3 && all_digits(l)) {
        text<6>(l, baud_rate);
    }
}

bool callinfo_line(int n, const Line& l) {
    switch (n) {
        case 1:
            text<25>(l, fullname);
            first_word();
            break;
        case 2: wildcat_speed(l); break;
        case 3: text<24>(l, user.city); break;
        case 4:
            user.security = low_byte(number(l, 5));
            text<5>(l, security_level);
            break;
        case 5:
            text<5>(l, min_remaining);
            min_left = number(l, 5);
            break;
        case 6:
            // COLOR gives 1, MONO 0: bit 1 of the first letter's code less 77.
            graphics = l.n ? static_cast<flag_t>((static_cast<uint8_t>(first_char(l) - 77) >> 1) & 1) : 0;
            text<5>(l, monitor_type);
            break;
        case 7: text<12>(l, password); break;
        case 8: user_record = number(l, 5); break;
        case 9: user.times_on = number(l, 5); break;
        case 10: text<5>(l, time_logged); break;
        case 12: return conference_list(l);
        case 13: text<5>(l, daily_files); break;
        case 14: text<5>(l, max_sec); break;
        case 15: text<5>(l, daily_bytes); break;
        case 16: dload_limit = number(l, 5); break;
        case 17: text<13>(l, user.home_phone); break;
        case 19:
            expert = letter(l);
            skip(l);
            break;
        case 20: text<15>(l, protocol); break;
        case 21: text<8>(l, last_file_scan); break;
        case 22: user.times_on = number(l, 5); break;
        case 23:
            page_length = low_byte(number(l, 3));
            user.page_len = page_length;
            break;
        case 24: text<10>(l, high_msg); break;
        case 25: text<5>(l, upload_total); break;
        case 26: text<5>(l, dload_total); break;
        case 27: parity = first_char(l); break;
        case 29:
            if (first_char(l) == 'L') {
                local = 1;
                std::strcpy(baud_rate, "Local");
            } else {
                local = 0;
            }
            skip(l);
            break;
        case 30: port_line(l); break;
        case 31: text<8>(l, caller_bday); break;
        case 32: text<6>(l, bps_open); break;
        case 33: name_in_use = first_char(l) == 'F' ? 0 : 1; break;
        case 34: error_connection = letter(l); break;
        case 37: text<5>(l, node); break;
        case 38: text<5>(l, door_opened); break;
        case 11:
        case 18:
        case 28:
        case 35:
        case 36: skip(l); break;
        default: break;
    }
    return true;
}

int16_t fail(DropfileFailure kind, const char* path, const char* why = nullptr) {
    pc::file_close(dropfile_handle);
    dropfile_error_because(kind, path, why);
    return 1;
}

// Line 1 is not what every file of its kind begins with.
int16_t fail_first_line(const char* path, const Line& l, const char* expected) {
    char shown[32];
    quoted_line_text(l.p, l.n, shown);
    char why[160];
    std::snprintf(why, sizeof why, "line 1 is \"%s\": %s", shown, expected);
    return fail(DropfileFailure::read, path, why);
}

int16_t fail_short(const char* path, int lines, const char* kind, const char* full) {
    char why[160];
    std::snprintf(why, sizeof why, "only %d line%s, too short to hold a caller (%s has %s)", lines,
                  lines == 1 ? "" : "s", kind, full);
    return fail(DropfileFailure::read, path, why);
}

}  // namespace

int16_t read_line_dropfile(const char* path) {
    dropfile_image = static_cast<uint8_t*>(pc::dos_alloc(kImageBytes));
    if (!dropfile_image) {
        dropfile_error(DropfileFailure::memory, path);
        return 1;
    }
    dropfile_capacity = kImageBytes;
    // Nothing is written to a line-format file: reading is all it needs.
    if (!pc::file_open(path ? path : "", pc::open_mode::read | pc::open_mode::deny_none, dropfile_handle)) {
        dropfile_error(DropfileFailure::open, path);
        return 1;
    }
    const uint16_t got = read_file(dropfile_handle, dropfile_image, kImageBytes);
    // Without a line end (a file cut short, or CR-only line ends) there are
    // no lines to take, only damage.
    if (got == 0) return fail(DropfileFailure::read, path, "the file is empty");
    if (!std::memchr(dropfile_image, kLF, got))
        return fail(DropfileFailure::read, path,
                    got == kImageBytes ? "no line end in its first 4095 bytes" : "no line end in it");
    dropfile_text = static_cast<uint8_t*>(pc::dos_alloc(got + 1u));
    if (!dropfile_text) return fail(DropfileFailure::memory, path);
    pc::file_seek(dropfile_handle, 0);
    std::memcpy(dropfile_text, dropfile_image, got);
    dropfile_text[got] = kCtrlZ;

    Lines lines(dropfile_text, split_lines(dropfile_text, got));
    Line l;
    int n = 1;  // the line after the last one taken
    if (WILDCAT == 1) {
        display = 1;
        USERSFILE = 0;
        PCB = 0;
        PCB12 = 0;
        for (; n <= kCallinfoLines && lines.next(l, n != kCallinfoPassword); ++n)
            if (!callinfo_line(n, l)) return fail(DropfileFailure::memory, path);
        if (n <= kCallinfoTimeLine) return fail_short(path, n - 1, "a CALLINFO.BBS", "38");
    } else if (DOOR32 == 1) {
        display = 1;  // the file has no such line: the sysop sees the call
        for (; n <= kDoor32Lines && lines.next(l, true); ++n)
            if (!door32_sys_line(n, l))
                return fail_first_line(path, l, "a DOOR32.SYS begins with its comm type (0 local, 1 serial, 2 telnet)");
        if (n <= kDoor32TimeLine) return fail_short(path, n - 1, "a DOOR32.SYS", "11");
    } else {
        GAP = 1;
        const int last = dropfile_lines == kDoorSysShortForm ? kDoorSysShortForm : kDoorSysLines;
        for (; n <= last && lines.next(l, n != kDoorSysPassword); ++n) {
            if (n == 1 && !names_com_port(l))
                return fail_first_line(path, l, "a DOOR.SYS begins with its COM port (COM1:, or COM0: for a local call)");
            if (!door_sys_line(n, l)) return fail(DropfileFailure::memory, path);
        }
        if (n <= kDoorSysTimeLine) return fail_short(path, n - 1, "a DOOR.SYS", "31 or 52");
    }

    char clock[9];
    read_clock(clock);
    std::memcpy(time_logged, clock, 5);
    time_logged[5] = '\0';
    line_format = 1;
    return 0;
}

void kit_reset::line_dropfile() { dropfile_text = nullptr; }
