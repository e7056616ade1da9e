// The PC BIOS services the machine provides on its vectors.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

namespace video_fn {
constexpr uint8_t set_cursor = 0x02;
constexpr uint8_t read_cursor = 0x03;
constexpr uint8_t scroll_up = 0x06;
constexpr uint8_t read_char_attr = 0x08;
constexpr uint8_t write_char_attr = 0x09;
constexpr uint8_t teletype = 0x0E;
}  // namespace video_fn

namespace keyboard_fn {
constexpr uint8_t read_key = 0x00;
constexpr uint8_t key_status = 0x01;
}  // namespace keyboard_fn

// Installs video (10h) and keyboard (16h) on the machine's vectors.
void install_bios(Machine& m);

}  // namespace pc
