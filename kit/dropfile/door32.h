// DOOR32.SYS's kinds of connection (its line 1, kept in comm_type) and the
// caller's socket it names, for every part of the kit that asks.
#pragma once

#include <cstdint>

namespace door32_comm {
constexpr int16_t local = 0;   // at the board's own keyboard
constexpr int16_t serial = 1;  // a serial port, by a Windows handle of no use here
constexpr int16_t telnet = 2;  // a connected socket, by its descriptor
}  // namespace door32_comm

// The caller's socket the drop file names: comm_handle when the drop file
// is DOOR32.SYS of a telnet call with a handle above 0 (0 and -1 say none);
// -1 otherwise.
int32_t door32_socket();
