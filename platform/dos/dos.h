// MS-DOS services on interrupt 21h, and the default Ctrl-Break handler (23h).
#pragma once

#include <cstdint>

namespace pc {

class Machine;

namespace dos_fn {
constexpr uint8_t char_output = 0x02;
constexpr uint8_t set_vector = 0x25;
constexpr uint8_t get_date = 0x2A;
constexpr uint8_t get_time = 0x2C;
constexpr uint8_t get_vector = 0x35;
constexpr uint8_t open = 0x3D;
constexpr uint8_t close = 0x3E;
constexpr uint8_t read = 0x3F;
constexpr uint8_t write = 0x40;
constexpr uint8_t seek = 0x42;
constexpr uint8_t allocate = 0x48;
constexpr uint8_t free = 0x49;
constexpr uint8_t exec = 0x4B;
constexpr uint8_t exit = 0x4C;
}  // namespace dos_fn

// Standard handles: 0 input, 1 output, 2 error, 3 aux, 4 printer.
constexpr uint16_t first_file_handle = 5;

void install_dos(Machine& m);

// The console device behind 02h and writes to handles 1 and 2: the ANSI
// console driver, which draws only through interrupt 10h.
void console_device_write(uint8_t ch);
// Puts the driver back to its power-on state: colour 07h, no sequence open.
void console_device_reset();

}  // namespace pc
