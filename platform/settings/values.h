// The settings parsed once, into the values the platform reads: each parser
// both checks a setting's text (settings.cpp, for the message and the exit
// code of a value it does not take) and gives what the text means. The
// machine keeps the values of the caller's line, the sysop's console and the
// caller's terminal (ParsedSettings), which opening the line, choosing the
// console and every report on standard error read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pc {

struct MachineConfig;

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

    // A line whose carrier is a modem's, which may blip: its loss is decided
    // by carrier samples, not taken as certain at once.
    bool modem_carrier() const { return kind == Kind::device; }
};

// Each parser below leaves `problem` saying what is wrong with `text`, and
// answers what an empty text means, when it takes no such value; `problem`
// is cleared otherwise.

// DOORKIT_LINE: "stdio", "fd:N", "tcp:HOST:PORT", "listen:HOST:PORT" or a
// device path, once behind "telnet:". An empty text is no line.
LineSetting parse_line_setting(const std::string& text, std::string& problem);

// DOORKIT_CONSOLE: the sysop's console.
struct ConsoleSetting {
    enum class Kind {
        automatic,  // not set: the terminal only where a sysop started the door by hand
        tty,        // "tty": the terminal the door was started on
        none,       // "none": headless
        socket,     // "unix:PATH": served on a Unix socket
    };
    Kind kind = Kind::automatic;
    std::string path;  // socket: where, with %N as the node
};
// DOORKIT_CONSOLE's value for no console, which -SILENT sets too.
constexpr char kConsoleNone[] = "none";
ConsoleSetting parse_console_setting(const std::string& text, std::string& problem);

// DOORKIT_CHARSET and DOORKIT_PROBE: what the caller's terminal is sent and
// asked.
struct TerminalWish {
    enum class Charset : uint8_t { cp437, utf8, automatic };
    Charset charset = Charset::cp437;
    bool fallback_utf8 = false;  // automatic: a caller whose terminal tells nothing gets UTF-8
    bool probe_size = false;     // the terminal is asked its size where the line does not say it
};
// DOORKIT_CHARSET's value for a UTF-8 caller, which -CP437UTF8 sets too.
constexpr char kCharsetUtf8[] = "utf8";
// "cp437", "utf8", "auto", "auto:cp437" or "auto:utf8"; empty is CP437.
TerminalWish parse_charset_setting(const std::string& text, std::string& problem);

// DOORKIT_KEYS: "MS:KEYWORD,...", each key word in hexadecimal, at its time
// in nanoseconds.
std::vector<std::pair<uint64_t, uint16_t>> parse_key_script(const std::string& text, std::string& problem);
// DOORKIT_FAIL_ALLOC: "BYTES,...".
std::vector<uint32_t> parse_sizes(const std::string& text, std::string& problem);

// What the machine keeps of its configuration's settings, parsed at boot.
struct ParsedSettings {
    LineSetting line;
    std::string line_problem;  // what is wrong with MachineConfig::line, if anything
    ConsoleSetting console;
    TerminalWish terminal;
};
ParsedSettings parse_settings(const MachineConfig& config);

}  // namespace pc
