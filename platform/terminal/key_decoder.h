// The sysop's terminal's key sequences, decoded as a stream: bytes in, keys
// out, whatever the bytes. It knows what xterm, VT220-style terminals
// (PuTTY, screen, tmux), rxvt and the Linux console send for the keys a PC
// keyboard has, in UTF-8, and nothing of terminfo:
//   - characters in UTF-8; a byte that cannot begin or go on with one is
//     dropped (an 8-bit C1 control among them: a UTF-8 terminal sends none);
//   - C0 controls as Ctrl with their letter, but Tab, Enter (CR) and
//     Backspace (DEL or BS, whichever the terminal sends);
//   - ESC followed by a key as that key with Alt; ESC Tab is Shift-Tab (the
//     Linux console's);
//   - CSI (ESC [) per ECMA-48: parameters 30h-3Fh, intermediates 20h-2Fh,
//     one final byte 40h-7Eh, of any length in constant memory. A sequence
//     with a private marker (< = > ?) or an intermediate is a terminal's
//     report or a paste, never a key, and is dropped whole; so is a final
//     byte no key sends. The xterm modifier parameter (1 + 1 Shift, 2 Alt,
//     4 Ctrl) is taken;
//   - SS3 (ESC O) cursor keys, F1-F4 and the keypad in application mode;
//   - the Linux console's F1-F5, ESC [ [ A to E.
// A C0 control or ESC inside a CSI breaks it off and counts on its own.
// Bytes that may be the start of a longer sequence (a lone ESC, an
// unfinished CSI or UTF-8 character) wait for the rest; flush() says the
// wait is over: a lone ESC is the Esc key, ESC O is Alt-O, and any other
// unfinished sequence is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

namespace key_mod {
constexpr uint8_t shift = 0x01;
constexpr uint8_t alt = 0x02;
constexpr uint8_t ctrl = 0x04;
}  // namespace key_mod

// The keys with names rather than characters.
enum class NamedKey : uint8_t {
    up, down, left, right, home, end, page_up, page_down, insert, del,
    enter, escape, backspace, tab, begin,
};

// One key as the terminal named it.
struct TerminalKey {
    enum class Kind : uint8_t { character, function, named };
    Kind kind = Kind::character;
    uint32_t code = 0;  // character: Unicode code point; function: F number; named: a NamedKey
    uint8_t mods = 0;   // key_mod bits
};

// How long the rest of a sequence may take to come after its first bytes.
constexpr unsigned kKeySequenceWaitMs = 50;

class KeyDecoder {
public:
    // Appends to `keys` every key that `bytes` complete.
    void push(const uint8_t* bytes, size_t n, std::vector<TerminalKey>& keys);
    // Whether bytes wait for the rest of a sequence.
    bool pending() const { return state_ != State::ground; }
    // The wait is over (see the header comment).
    void flush(std::vector<TerminalKey>& keys);

private:
    enum class State : uint8_t { ground, escape, csi, ss3, linux_fkey, utf8 };
    static constexpr int kMaxParams = 4;         // the keys use at most three
    static constexpr uint32_t kMaxValue = 9999;  // larger numbers saturate

    void ground(uint8_t b, std::vector<TerminalKey>& keys);
    void csi(uint8_t b, std::vector<TerminalKey>& keys);
    void csi_final(uint8_t b, std::vector<TerminalKey>& keys);
    void ss3(uint8_t b, std::vector<TerminalKey>& keys);
    void utf8(uint8_t b, std::vector<TerminalKey>& keys);
    void emit(TerminalKey k, std::vector<TerminalKey>& keys);
    void start_csi();
    uint32_t param(int i) const { return i < count_ && i < kMaxParams ? params_[i] : 0; }

    State state_ = State::ground;
    bool alt_ = false;  // the key being decoded came after an ESC
    // CSI: parameters so far, and whether the sequence can still be a key.
    uint32_t params_[kMaxParams] = {};
    int count_ = 0;         // parameters started
    bool sub_ = false;      // in a sub-parameter (after ':'), which counts for nothing
    bool not_key_ = false;  // a private marker or an intermediate came
    // SS3: the modifier digits some terminals send before the final byte.
    uint32_t ss3_mod_ = 0;
    // UTF-8: the bytes of the character so far.
    uint8_t utf8_[4] = {};
    size_t utf8_len_ = 0;
};

}  // namespace pc
