// The PC's names and numbers as the door kit uses them: interrupts and their
// service functions, the UART's and the 8259's registers, ASCII controls,
// text attributes, DOS handles, open modes and error codes.
#pragma once

#include <cstdint>

#include "platform/devices/pic_regs.h"
#include "platform/devices/uart_regs.h"

namespace pc {

// --- Numbers of the PC's interrupts, services and controller ports --------
namespace vector_no {
constexpr uint8_t timer = 0x08;
constexpr uint8_t video = 0x10;
constexpr uint8_t keyboard = 0x16;
constexpr uint8_t time_of_day = 0x1A;
constexpr uint8_t dos = 0x21;
constexpr uint8_t ctrl_break = 0x23;
}  // namespace vector_no

namespace video_fn {
constexpr uint8_t set_cursor = 0x02;
constexpr uint8_t read_cursor = 0x03;
constexpr uint8_t scroll_up = 0x06;
constexpr uint8_t read_char_attr = 0x08;
constexpr uint8_t write_char_attr = 0x09;
constexpr uint8_t teletype = 0x0E;
constexpr uint8_t write_string = 0x13;
}  // namespace video_fn

namespace write_string_mode {
constexpr uint8_t move_cursor = 0x01;  // the cursor is left after the text
constexpr uint8_t attributes = 0x02;   // the text alternates characters and attributes
}  // namespace write_string_mode

namespace keyboard_fn {
constexpr uint8_t read_key = 0x00;
constexpr uint8_t key_status = 0x01;
}  // namespace keyboard_fn

namespace time_fn {
constexpr uint8_t read_ticks = 0x00;
}  // namespace time_fn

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
constexpr uint8_t exit = 0x4C;
constexpr uint8_t create_new = 0x5B;
}  // namespace dos_fn

// ASCII control characters, by their usual names.
namespace ascii {
constexpr uint8_t ctrl_c = 0x03;
constexpr uint8_t bel = 0x07;
constexpr uint8_t bs = 0x08;
constexpr uint8_t tab = 0x09;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t ctrl_k = 0x0B;  // the caller's abort key
constexpr uint8_t ff = 0x0C;
constexpr uint8_t cr = 0x0D;
constexpr uint8_t xon = 0x11;   // DC1
constexpr uint8_t xoff = 0x13;  // DC3
constexpr uint8_t ctrl_z = 0x1A;  // DOS end of file
constexpr uint8_t esc = 0x1B;
}  // namespace ascii

// PC text attribute: foreground colour in bits 0-2 with bit 3 bright,
// background colour in bits 4-6, blink in bit 7.
namespace attr_bits {
constexpr uint8_t colour = 0x07;
constexpr uint8_t bright = 0x08;
constexpr int background_shift = 4;
constexpr uint8_t blink = 0x80;
}  // namespace attr_bits

// ANSI colour number (30-37 and 40-47 less the base) of each PC colour
// number. The map is its own inverse: PC blue 1 is ANSI 4 and ANSI blue 4 is
// PC 1, red the other way round, so it serves in both directions.
constexpr uint8_t pc_ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Standard DOS handles.
namespace handle {
constexpr uint16_t std_output = 1;
constexpr uint16_t std_error = 2;
}  // namespace handle

// DOS file access and sharing modes (21h/3Dh AL).
namespace open_mode {
constexpr uint8_t read = 0x00;
constexpr uint8_t write = 0x01;
constexpr uint8_t read_write = 0x02;
constexpr uint8_t deny_all = 0x10;
constexpr uint8_t deny_write = 0x20;
constexpr uint8_t deny_read = 0x30;
constexpr uint8_t deny_none = 0x40;
}  // namespace open_mode

// DOS error codes returned in AX with carry set.
namespace dos_error {
constexpr uint16_t invalid_function = 1;
constexpr uint16_t file_not_found = 2;
constexpr uint16_t too_many_files = 4;
constexpr uint16_t access_denied = 5;
constexpr uint16_t invalid_handle = 6;
constexpr uint16_t insufficient_memory = 8;
constexpr uint16_t sharing_violation = 32;
constexpr uint16_t file_exists = 80;
}  // namespace dos_error

}  // namespace pc
