// The far sides a serial card can be wired to (see platform/devices/uart.h).
// A line is a byte line (scripted, or host descriptors) or a layer over one
// (telnet, the character set); a layer passes the device calls on inward.
// Every line takes all the UART sends and shows its fill through CTS; the
// host's signals (platform/host/signals.h) drop DCD on every line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/devices/uart.h"
#include "platform/line_setting.h"
#include "platform/script.h"

namespace pc {

class Machine;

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
std::unique_ptr<SerialLine> make_sim_line(Machine& m, const std::vector<LineEvent>& script);

// Wires `line` (or none) to the serial card in place of the line it had,
// which leaves the machine; the new one goes on it.
void wire_line(Machine& m, Uart& uart, std::unique_ptr<SerialLine> line);

// A host descriptor pair: a socket, a pipe pair or a terminal. A terminal
// whose modem lines can be read (a real serial port) reports them and is
// driven through them, and they are watched while the machine sleeps
// (platform/host/modem_watch.h); anything else has DCD and CTS while the
// connection is open (CTS also by the fill of its buffer towards the host),
// loses DCD when the peer goes (end of file, EPIPE, a reset, EIO, SIGHUP,
// seen also behind bytes not yet read) or the host sends SIGTERM, and is
// hung up when DTR stays low 50 ms. With `certain_hangups` (any line but a
// serial device's) the peer going also ends the call at once
// (host_signals::caller_gone), and gone_for_certain says why: there is no
// modem whose carrier could blip. SIGTERM is certain on every line.
std::unique_ptr<SerialLine> make_fd_line(int in_fd, int out_fd, bool certain_hangups);

// A TCP connection to HOST:PORT, or the first caller accepted on HOST:PORT;
// the descriptor, or -1 with `error` set.
int tcp_connect(const std::string& host, const std::string& port, std::string& error);
int tcp_accept_one(const std::string& host, const std::string& port, std::string& error);

// The telnet protocol over another line: negotiation and IAC escaping are
// handled here, so only the caller's data passes. With `offer` false the
// door offers nothing (the host has set the session up) and only answers.
std::unique_ptr<SerialLine> make_telnet_line(std::unique_ptr<SerialLine> inner, bool offer = true);

// A UTF-8 caller over another line: CP437 from 80h up goes out as UTF-8, and
// the caller's UTF-8 comes in as CP437 ('?' for what CP437 lacks).
std::unique_ptr<SerialLine> make_utf8_line(std::unique_ptr<SerialLine> inner);

// The host descriptor attach_line_handle wired the serial card to, or -1.
int handle_line_fd();

// The line the settings name. Null with `error` set when it cannot be opened.
std::unique_ptr<SerialLine> open_host_line(const LineSetting& line, std::string& error);

}  // namespace pc
