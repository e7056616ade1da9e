// What a viewer lets through to its own terminal from a door's console
// socket. The door's painter draws with a small vocabulary (UTF-8 text, CR,
// LF, BEL, SGR colours, cursor moves, erases, the cursor shown and hidden),
// and a program the door runs for the viewer (F5) adds what a shell or a
// full-screen program draws with (scroll regions, insert and delete, the
// alternate screen, keypad and cursor-key modes). Only that gets through,
// and only whole: a sequence is held until its last byte and then passed or
// dropped as one, so nothing passed leaves the terminal inside a sequence.
//
// Everything else is dropped: OSC (titles, the clipboard), DCS, APC, PM and
// SOS with their text, every request for a report (device status, device
// attributes, window reports, mode requests), resets, other controls, C1
// controls however encoded. Bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

class TerminalFilter {
public:
    // Appends to `out` what of `data` may reach the terminal; a sequence or
    // a character split across calls comes out whole in the call that ends
    // it.
    void feed(const uint8_t* data, size_t size, std::string& out);

private:
    enum class State { ground, escape, escape_skip, charset, csi, csi_skip, string, string_escape };

    void ground(uint8_t b, std::string& out);
    void utf8(uint8_t b, std::string& out);
    void escape(uint8_t b, std::string& out);
    void csi(uint8_t b, std::string& out);
    // A byte that ends a sequence early, as a terminal takes it: the
    // sequence is dropped and the byte taken afresh.
    void abort_with(uint8_t b, std::string& out);

    State state_ = State::ground;
    std::string seq_;         // the escape sequence so far, ESC included
    std::string char_bytes_;  // the UTF-8 character so far
};

// `text` for a terminal with every control (C0, DEL, C1) and every byte
// that is not UTF-8 written as \xNN, and a backslash as \\: nothing in it
// can start a sequence.
std::string escaped(std::string_view text);

}  // namespace pc
