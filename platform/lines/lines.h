// The far sides a serial card can be wired to (see platform/devices/uart.h).
// A line is a byte line (scripted, or host descriptors) or a layer over one
// (telnet, the character set); a layer passes the device calls on inward.
// Every line takes all the UART sends and shows its fill through CTS; the
// host's signals (platform/process/signals.h) drop DCD on every line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/devices/serial_line.h"
#include "platform/devices/uart_regs.h"
#include "platform/link.h"
#include "platform/pc_host.h"
#include "platform/settings/values.h"
#include "platform/settings/script.h"

namespace pc {

// CTS as a modem drives it from its buffer towards the caller: it falls when
// the buffer reaches the high-water mark and rises again once the buffer is
// down to the low-water mark, so that software honouring CTS keeps the
// buffer bounded while the caller is slow or has stopped reading.
class ClearToSend {
public:
    static constexpr size_t kHighWater = 16384;
    static constexpr size_t kLowWater = 4096;
    // Bytes waiting for the caller now; answers whether CTS is on.
    bool update(size_t waiting) {
        if (waiting >= kHighWater) on_ = false;
        if (waiting <= kLowWater) on_ = true;
        return on_;
    }
    bool on() const { return on_; }

private:
    bool on_ = true;
};

// The scripted caller of simulated runs: bytes, modem-line changes and
// pauses in its reading at given machine times, and a record of every byte
// the caller took (observed as caller.bin, with the time in nanoseconds it
// took each, one a line, in caller_times).
std::unique_ptr<SerialLine> make_sim_line(const HostLink& link, const std::vector<LineEvent>& script);

// A host descriptor pair: a socket, a pipe pair or a terminal. A terminal
// whose modem lines can be read (a real serial port) reports them and is
// driven through them, and they are watched while the machine sleeps
// (platform/lines/modem_watch.h); anything else has DCD and CTS while the
// connection is open (CTS also by the fill of its buffer towards the host),
// loses DCD when the peer goes (end of file, EPIPE, a reset, EIO, SIGHUP,
// seen also behind bytes not yet read) or the host sends SIGTERM, and is
// hung up when DTR stays low 50 ms. With `certain_hangups` (any line but a
// serial device's) the peer going also ends the call at once
// (Ending::caller_gone), and gone_for_certain says why: there is no modem
// whose carrier could blip. SIGTERM is certain on every line.
std::unique_ptr<SerialLine> make_fd_line(int in_fd, int out_fd, bool certain_hangups, const HostLink& link);

// A TCP connection to HOST:PORT, or the first caller accepted on HOST:PORT
// (a wait that the host's ending of the call gives up); the descriptor, or
// -1 with `error` set.
int tcp_connect(const std::string& host, const std::string& port, std::string& error);
int tcp_accept_one(const std::string& host, const std::string& port, const Ending& ending, std::string& error);

// The telnet protocol over another line: negotiation and IAC escaping are
// handled here, so only the caller's data passes. With `offer` false the
// door offers nothing (the host has set the session up) and only answers.
// Offering, it asks the client's window size and terminal type, and with
// `ask_charset` the character set too (RFC 2066: UTF-8 or CP437); the
// line's describe() gives what the client said.
std::unique_ptr<SerialLine> make_telnet_line(std::unique_ptr<SerialLine> inner, bool offer = true,
                                             bool ask_charset = false);

// The caller's terminal over another line (platform/lines/line_terminal.cpp):
// for a UTF-8 caller CP437 from 80h up goes out as UTF-8, and the caller's
// UTF-8 comes in as CP437 ('?' for what CP437 lacks); the character set
// found at open when it is automatic, and the probe of the terminal.
std::unique_ptr<SerialLine> make_terminal_line(std::unique_ptr<SerialLine> inner, const TerminalWish& wish);
// `line` behind that layer when `wish` wants it, else `line` itself.
std::unique_ptr<SerialLine> with_terminal_layer(std::unique_ptr<SerialLine> line, const TerminalWish& wish);

// A screen size a terminal may really have, 2 x 2 up to 500 x 500; 0 x 0
// (a client that has not said yet) and nonsense are not.
inline bool real_screen_size(unsigned rows, unsigned cols) {
    constexpr unsigned kLargest = 500;
    return rows >= 2 && cols >= 2 && rows <= kLargest && cols <= kLargest;
}
// Puts a real size into `t`, said by `from`; answers whether it was real.
inline bool take_screen_size(CallerTerminal& t, unsigned rows, unsigned cols, const char* from) {
    if (!real_screen_size(rows, cols)) return false;
    t.rows = static_cast<uint16_t>(rows);
    t.cols = static_cast<uint16_t>(cols);
    t.size_from = from;
    return true;
}

// The line the settings name. Null with `error` set when it cannot be opened.
// A telnet line asks the character set when `ask_charset`.
std::unique_ptr<SerialLine> open_host_line(const LineSetting& line, const HostLink& link, std::string& error,
                                           bool ask_charset = false);

}  // namespace pc
