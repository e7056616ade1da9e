// Function numbers of the BIOS video and DOS services the local screen
// operations call, page 0 throughout.
#pragma once

#include <cstdint>

namespace video {
constexpr uint8_t interrupt = 0x10;
constexpr uint8_t set_cursor = 0x02;
constexpr uint8_t read_cursor = 0x03;
constexpr uint8_t scroll_up = 0x06;
constexpr uint8_t write_char_attr = 0x09;
constexpr uint8_t teletype = 0x0E;
}  // namespace video

namespace dos {
constexpr uint8_t interrupt = 0x21;
constexpr uint8_t char_output = 0x02;
constexpr uint8_t write = 0x40;
constexpr uint16_t stdout_handle = 1;
constexpr uint16_t stderr_handle = 2;
}  // namespace dos
