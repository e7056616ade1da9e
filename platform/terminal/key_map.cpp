/*
 * Turns one decoded key into one 16-bit word by table and switch lookups, keeping no state between
 * calls. bios_key_word hands the key to the helper for its kind, and the helpers build their
 * answers with word(). Zero means no such key all the way up, so a key whose character is 0 needs
 * a nonzero scan code to count. Alt is tested before Ctrl for characters and function keys.
 */
#include "platform/terminal/key_map.h"

#include "platform/charset/cp437.h"

namespace pc {

namespace {

namespace scan {
constexpr uint8_t esc = 0x01;
constexpr uint8_t two = 0x03;
constexpr uint8_t six = 0x07;
constexpr uint8_t minus = 0x0C;
constexpr uint8_t backspace = 0x0E;
constexpr uint8_t tab = 0x0F;
constexpr uint8_t left_bracket = 0x1A;
constexpr uint8_t right_bracket = 0x1B;
constexpr uint8_t enter = 0x1C;
constexpr uint8_t backslash = 0x2B;
constexpr uint8_t f1 = 0x3B;
constexpr uint8_t shift_f1 = 0x54;
constexpr uint8_t ctrl_f1 = 0x5E;
constexpr uint8_t alt_f1 = 0x68;
constexpr uint8_t home = 0x47;
constexpr uint8_t up = 0x48;
constexpr uint8_t page_up = 0x49;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;
constexpr uint8_t page_down = 0x51;
constexpr uint8_t insert = 0x52;
constexpr uint8_t del = 0x53;
constexpr uint8_t ctrl_left = 0x73;
constexpr uint8_t ctrl_right = 0x74;
constexpr uint8_t ctrl_end = 0x75;
constexpr uint8_t ctrl_page_down = 0x76;
constexpr uint8_t ctrl_home = 0x77;
constexpr uint8_t alt_one = 0x78;  // Alt-1 .. Alt-0 follow in order
constexpr uint8_t ctrl_page_up = 0x84;
}  // namespace scan

constexpr int kFunctionKeys = 10;  // F11 and F12 exist only for the extended BIOS calls

// Scan code of each printable ASCII character (20h-7Eh) on a US keyboard;
// shifted characters share the key's code.
constexpr uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

constexpr uint16_t word(uint8_t scan_code, uint8_t ch) { return static_cast<uint16_t>((scan_code << 8) | ch); }

uint8_t ascii_scan(long ch) { return ch >= 0x20 && ch <= 0x7E ? kAsciiScan[ch - 0x20] : 0; }

bool is_letter(long ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// Alt leaves no character, so both cases of a letter give the same word; punctuation and space
// give 0 and are lost.
uint16_t alt_key(long ch) {
    if (is_letter(ch)) return word(ascii_scan(ch), 0);
    if (ch >= '1' && ch <= '9') return word(static_cast<uint8_t>(scan::alt_one + (ch - '1')), 0);
    // 0 sits after 9 on the keyboard's top row, so it takes the tenth code, 78h + 9 = 81h.
    if (ch == '0') return word(static_cast<uint8_t>(scan::alt_one + 9), 0);
    return 0;
}

uint16_t ctrl_key(long ch) {
    // Setting bit 20h folds upper case to lower before counting from 1: C is 43h, becomes 63h and
    // yields 2E03h, whose low byte SysopKeys::take() checks for Ctrl-C.
    if (is_letter(ch)) return word(ascii_scan(ch), static_cast<uint8_t>((ch | 0x20) - 'a' + 1));
    switch (ch) {
        case ' ':
        case '@':
        // Character 0 still makes a key here, since the scan code gives 0300h. The decoder reports
        // a 00h byte as Ctrl-Space, which arrives at this case.
        case '2': return word(scan::two, 0x00);
        case '[': return word(scan::left_bracket, 0x1B);
        case '\\': return word(scan::backslash, 0x1C);
        case ']': return word(scan::right_bracket, 0x1D);
        case '6':
        case '^': return word(scan::six, 0x1E);
        case '-':
        case '_': return word(scan::minus, 0x1F);
        default: return 0;
    }
}

uint16_t character_key(const TerminalKey& key) {
    const long ch = key.code;
    // With both held, Ctrl is ignored. Shift is not consulted, as it already shows in the
    // character: a gives 1E61h and A gives 1E41h.
    if (key.mods & key_mod::alt) return alt_key(ch);
    if (key.mods & key_mod::ctrl) return ctrl_key(ch);
    if (ch >= 0x20 && ch <= 0x7E) return word(ascii_scan(ch), static_cast<uint8_t>(ch));
    // Typed with Alt and the keypad on a PC: no scan code.
    const int pc_char = ch > 0x7E ? cp437_from_unicode(static_cast<uint32_t>(ch)) : -1;
    // Both -1 and 0 are turned away, because word(0, 0) could not be told from no key.
    return pc_char > 0 ? word(0, static_cast<uint8_t>(pc_char)) : 0;
}

uint16_t function_key(const TerminalKey& key) {
    const uint32_t n = key.code;
    // Each block of codes holds ten keys, so the limit also keeps one from running into the next:
    // Shift-F11 would come out as 54h + 10 = 5Eh, which is Ctrl-F1.
    if (n < 1 || n > kFunctionKeys) return 0;
    uint8_t base = scan::f1;
    if (key.mods & key_mod::alt) base = scan::alt_f1;
    else if (key.mods & key_mod::ctrl) base = scan::ctrl_f1;
    else if (key.mods & key_mod::shift) base = scan::shift_f1;
    return word(static_cast<uint8_t>(base + n - 1), 0);
}

// Ctrl changes only Left, Right, Home, End and the page keys, and Shift only Tab. Alt is never
// looked at, so Alt-Enter gives the same word as Enter.
uint16_t named_key(const TerminalKey& key) {
    const bool ctrl = key.mods & key_mod::ctrl;
    const bool shift = key.mods & key_mod::shift;
    switch (static_cast<NamedKey>(key.code)) {
        case NamedKey::enter: return word(scan::enter, 0x0D);
        case NamedKey::escape: return word(scan::esc, 0x1B);
        case NamedKey::backspace: return word(scan::backspace, 0x08);
        case NamedKey::tab: return shift ? word(scan::tab, 0) : word(scan::tab, 0x09);
        case NamedKey::up: return word(scan::up, 0);
        case NamedKey::down: return word(scan::down, 0);
        case NamedKey::left: return word(ctrl ? scan::ctrl_left : scan::left, 0);
        case NamedKey::right: return word(ctrl ? scan::ctrl_right : scan::right, 0);
        case NamedKey::home: return word(ctrl ? scan::ctrl_home : scan::home, 0);
        case NamedKey::end: return word(ctrl ? scan::ctrl_end : scan::end, 0);
        case NamedKey::page_up: return word(ctrl ? scan::ctrl_page_up : scan::page_up, 0);
        case NamedKey::page_down: return word(ctrl ? scan::ctrl_page_down : scan::page_down, 0);
        case NamedKey::insert: return word(scan::insert, 0);
        case NamedKey::del: return word(scan::del, 0);
        case NamedKey::begin: return 0;  // the keypad's 5 without Num Lock gives a PC nothing
    }
    return 0;
}

}  // namespace

uint16_t bios_key_word(const TerminalKey& key) {
    switch (key.kind) {
        case TerminalKey::Kind::character: return character_key(key);
        case TerminalKey::Kind::function: return function_key(key);
        case TerminalKey::Kind::named: return named_key(key);
    }
    return 0;
}

}  // namespace pc
