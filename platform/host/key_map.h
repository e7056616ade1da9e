// Keys decoded from the sysop's terminal to the BIOS key words of a PC
// keyboard: scan code (set 1, as INT 16h 00h reports it) in the high byte,
// character in the low byte, character 0 for keys that have none.
#pragma once

#include <termkey.h>

#include <cstdint>

namespace pc {

// The key word for `key`, or 0 when a PC keyboard has no such key.
uint16_t bios_key_word(const TermKeyKey& key);

}  // namespace pc
