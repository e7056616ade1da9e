#include "platform/terminal/key_decoder.h"

#include <algorithm>

#include "platform/charset/utf8.h"

namespace pc {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr uint32_t kMaxModifier = 16;  // xterm's 1 + Shift, Alt, Ctrl and Meta

bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

TerminalKey character(uint32_t cp, uint8_t mods = 0) { return TerminalKey{TerminalKey::Kind::character, cp, mods}; }
TerminalKey function(uint32_t n, uint8_t mods = 0) { return TerminalKey{TerminalKey::Kind::function, n, mods}; }
TerminalKey named(NamedKey k, uint8_t mods = 0) { return TerminalKey{TerminalKey::Kind::named, static_cast<uint32_t>(k), mods}; }

// The modifier bits of an xterm modifier parameter, or -1 when it is none
// a key sends (a cursor position report ends in R as F3 does).
int modifiers(uint32_t m) {
    if (m == 0) return 0;
    if (m > kMaxModifier) return -1;
    return static_cast<int>((m - 1) & (key_mod::shift | key_mod::alt | key_mod::ctrl));
}

// The final byte of a cursor key, F1-F4 or Shift-Tab, after CSI or SS3.
bool letter_key(uint8_t b, TerminalKey& k) {
    switch (b) {
        case 'A': k = named(NamedKey::up); return true;
        case 'B': k = named(NamedKey::down); return true;
        case 'C': k = named(NamedKey::right); return true;
        case 'D': k = named(NamedKey::left); return true;
        case 'E': k = named(NamedKey::begin); return true;
        case 'F': k = named(NamedKey::end); return true;
        case 'H': k = named(NamedKey::home); return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S': k = function(b - 'P' + 1u); return true;
        case 'Z': k = named(NamedKey::tab, key_mod::shift); return true;
        default: return false;
    }
}

// CSI n ~: the VT220 editing keys (1 Find and 4 Select being Home and End,
// 7 and 8 rxvt's Home and End) and the function keys, numbered with gaps.
bool tilde_key(uint32_t n, TerminalKey& k) {
    static constexpr NamedKey editing[] = {NamedKey::home,    NamedKey::insert,    NamedKey::del,  NamedKey::end,
                                           NamedKey::page_up, NamedKey::page_down, NamedKey::home, NamedKey::end};
    static constexpr uint8_t fkeys[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24,
                                        25, 26, 28, 29, 31, 32, 33, 34};
    if (n >= 1 && n <= 8) {
        k = named(editing[n - 1]);
        return true;
    }
    const auto* at = std::find(std::begin(fkeys), std::end(fkeys), n);
    if (at == std::end(fkeys)) return false;
    k = function(static_cast<uint32_t>(at - std::begin(fkeys)) + 1);
    return true;
}

// SS3 with the keypad in application mode: the keypad's own keys.
bool keypad_key(uint8_t b, TerminalKey& k) {
    if (b == 'M') {
        k = named(NamedKey::enter);
        return true;
    }
    if (b == 'X') {
        k = character('=');
        return true;
    }
    if (b >= 'j' && b <= 'o') {
        k = character(static_cast<uint32_t>("*+,-./"[b - 'j']));
        return true;
    }
    if (b >= 'p' && b <= 'y') {
        k = character('0' + (b - 'p') + 0u);
        return true;
    }
    return false;
}

}  // namespace

void KeyDecoder::push(const uint8_t* bytes, size_t n, std::vector<TerminalKey>& keys) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        switch (state_) {
            case State::ground: ground(b, keys); break;
            case State::escape:
                if (b == '[') {
                    start_csi();
                } else if (b == 'O') {
                    state_ = State::ss3;
                    ss3_mod_ = 0;
                } else if (b == '\t') {
                    // The Linux console's Shift-Tab.
                    state_ = State::ground;
                    emit(named(NamedKey::tab, key_mod::shift), keys);
                } else {
                    // ESC ESC is Alt and the second ESC's sequence.
                    alt_ = true;
                    state_ = State::ground;
                    ground(b, keys);
                }
                break;
            case State::csi: csi(b, keys); break;
            case State::ss3: ss3(b, keys); break;
            case State::linux_fkey:
                state_ = State::ground;
                if (b >= 'A' && b <= 'E') {
                    emit(function(b - 'A' + 1u), keys);
                } else {
                    alt_ = false;
                    ground(b, keys);
                }
                break;
            case State::utf8: utf8(b, keys); break;
        }
    }
}

void KeyDecoder::flush(std::vector<TerminalKey>& keys) {
    const State was = state_;
    state_ = State::ground;
    if (was == State::escape) emit(named(NamedKey::escape), keys);
    // ESC O and nothing after it: Alt-O typed on a terminal that sends Alt
    // as ESC.
    if (was == State::ss3 && ss3_mod_ == 0) emit(character('O', key_mod::alt), keys);
    alt_ = false;
}

void KeyDecoder::emit(TerminalKey k, std::vector<TerminalKey>& keys) {
    if (alt_) k.mods |= key_mod::alt;
    alt_ = false;
    keys.push_back(k);
}

void KeyDecoder::ground(uint8_t b, std::vector<TerminalKey>& keys) {
    if (b == kEsc) {
        state_ = State::escape;
    } else if (b == '\t') {
        emit(named(NamedKey::tab), keys);
    } else if (b == '\r') {
        emit(named(NamedKey::enter), keys);
    } else if (b == kDel || b == '\b') {
        // Backspace, whichever of the two the terminal sends for it.
        emit(named(NamedKey::backspace), keys);
    } else if (b == 0x00) {
        emit(character(' ', key_mod::ctrl), keys);
    } else if (b < 0x1B) {
        emit(character('a' + b - 1u, key_mod::ctrl), keys);
    } else if (b < 0x20) {
        emit(character(b + 0x40u, key_mod::ctrl), keys);  // Ctrl with \ ] ^ _
    } else if (b < 0x80) {
        emit(character(b), keys);
    } else {
        utf8_len_ = 0;
        utf8(b, keys);
    }
}

void KeyDecoder::utf8(uint8_t b, std::vector<TerminalKey>& keys) {
    utf8_[utf8_len_++] = b;
    uint32_t cp = 0;
    size_t used = 0;
    switch (decode_utf8(utf8_, utf8_len_, cp, used)) {
        case Utf8::unfinished: state_ = State::utf8; return;
        case Utf8::whole:
            state_ = State::ground;
            emit(character(cp), keys);
            return;
        case Utf8::invalid:
            state_ = State::ground;
            alt_ = false;
            // Cut short by a byte that goes on with no character: the
            // character is dropped and the byte counts on its own. A byte
            // that begins none is dropped.
            if (utf8_len_ > 1 && (b & 0xC0) != 0x80) ground(b, keys);
            return;
    }
}

void KeyDecoder::start_csi() {
    state_ = State::csi;
    std::fill(std::begin(params_), std::end(params_), 0u);
    count_ = 0;
    sub_ = false;
    not_key_ = false;
}

void KeyDecoder::csi(uint8_t b, std::vector<TerminalKey>& keys) {
    if (is_digit(b)) {
        if (count_ == 0) count_ = 1;
        if (!sub_ && count_ <= kMaxParams) {
            uint32_t& p = params_[count_ - 1];
            p = std::min(p * 10 + (b - '0'), kMaxValue);
        }
    } else if (b == ';') {
        if (count_ == 0) count_ = 1;
        if (count_ <= kMaxParams) ++count_;
        sub_ = false;
    } else if (b == ':') {
        if (count_ == 0) count_ = 1;
        sub_ = true;
    } else if (b >= 0x3C && b <= 0x3F) {
        not_key_ = true;  // a private marker: < = > ?
    } else if (b >= 0x20 && b <= 0x2F) {
        not_key_ = true;  // an intermediate
    } else if (is_final(b)) {
        state_ = State::ground;
        csi_final(b, keys);
    } else {
        // A control, DEL or a byte from 80h up breaks the sequence off.
        state_ = State::ground;
        alt_ = false;
        ground(b, keys);
    }
}

void KeyDecoder::csi_final(uint8_t b, std::vector<TerminalKey>& keys) {
    if (!not_key_ && b == '[' && count_ == 0) {
        state_ = State::linux_fkey;
        return;
    }
    const int mods = modifiers(param(1));
    TerminalKey k;
    bool known = false;
    if (b == '~')
        known = tilde_key(param(0), k);
    else
        known = param(0) <= 1 && letter_key(b, k);
    if (not_key_ || mods < 0 || !known || count_ > 2) {
        alt_ = false;
        return;
    }
    k.mods |= static_cast<uint8_t>(mods);
    emit(k, keys);
}

void KeyDecoder::ss3(uint8_t b, std::vector<TerminalKey>& keys) {
    if (is_digit(b)) {
        ss3_mod_ = std::min(ss3_mod_ * 10 + (b - '0'), kMaxValue);
        return;
    }
    state_ = State::ground;
    if (!is_final(b)) {
        alt_ = false;
        ground(b, keys);
        return;
    }
    const int mods = modifiers(ss3_mod_);
    TerminalKey k;
    if (mods >= 0 && letter_key(b, k)) {
        k.mods |= static_cast<uint8_t>(mods);
        emit(k, keys);
    } else if (mods == 0 && keypad_key(b, k)) {
        emit(k, keys);
    } else {
        alt_ = false;
    }
}

}  // namespace pc
