// MS-DOS services on interrupt 21h, and the default Ctrl-Break handler (23h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

namespace pc {

class Machine;

// Standard handles: 0 input, 1 output, 2 error, 3 aux, 4 printer.
constexpr uint16_t first_file_handle = 5;

void install_dos(Machine& m);

// The console device behind 02h and writes to handles 1 and 2: the ANSI
// console driver, which draws only through interrupt 10h.
void console_device_write(uint8_t ch);
// The same for `n` characters written at once.
void console_device_write(const uint8_t* text, size_t n);
// Puts the driver back to its power-on state: colour 07h, no sequence open.
void console_device_reset();

// The PC's Ctrl-Break delivered to the program's own handler (23h), and the
// host ending a call that holds no line as one (break.cpp).
void attach_host_end(Machine& m);

}  // namespace pc
