// DOORKIT_LINE, the caller's line as the settings name it, parsed once: the
// machine keeps this value, and opening the line, choosing the sysop's
// console and every report on standard error read it.
#pragma once

#include <string>

namespace pc {

struct LineSetting {
    enum class Kind {
        none,    // not set: the drop file says where the caller is, or nowhere
        stdio,   // standard input and output
        fd,      // an inherited descriptor
        tcp,     // a connection the door makes to HOST:PORT
        listen,  // the first caller to connect to HOST:PORT
        device,  // a serial port (or any terminal) by its path
    };
    Kind kind = Kind::none;
    bool telnet = false;  // the telnet protocol over the line
    int fd = -1;          // fd:N
    std::string host, port;
    std::string path;

    // The board handed the caller over to the door (on its standard streams,
    // a descriptor, or a connection back to the board): no sysop sits at the
    // door's terminal for this call.
    bool handed_over() const { return kind == Kind::stdio || kind == Kind::fd || kind == Kind::tcp; }
    // A line whose carrier is a modem's, which may blip: its loss is decided
    // by carrier samples, not taken as certain at once.
    bool modem_carrier() const { return kind == Kind::device; }
};

// "stdio", "fd:N", "tcp:HOST:PORT", "listen:HOST:PORT" or a device path, once
// behind "telnet:". An empty text is no line. A text that names no line
// leaves `problem` saying why (and answers no line); `problem` is cleared
// otherwise.
LineSetting parse_line_setting(const std::string& text, std::string& problem);

}  // namespace pc
