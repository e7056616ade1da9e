// Keys decoded from the sysop's terminal to the BIOS key words of a PC
// keyboard: scan code (set 1, as INT 16h 00h reports it) in the high byte,
// character in the low byte, character 0 for keys that have none.
#pragma once

#include <cstdint>

#include "platform/terminal/key_decoder.h"

namespace pc {

// The key word for `key`, or 0 when a PC keyboard has no such key (or the
// key is of no kind this map knows).
uint16_t bios_key_word(const TerminalKey& key);

}  // namespace pc
