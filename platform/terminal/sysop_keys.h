// A sysop's key bytes as the PC keyboard: every console that reads keys from
// a terminal of the sysop's decodes them here, so each console's keys act
// alike. A decoded key becomes its BIOS key word in the machine's keyboard
// buffer; Ctrl-C becomes the PC's Ctrl-Break (KeyboardLink::ctrl_break),
// which drops the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/link.h"
#include "platform/terminal/key_decoder.h"

namespace pc {

class SysopKeys {
public:
    // Decodes `size` bytes typed at machine time `now`; answers how many key
    // words went into the keyboard buffer (one it had no room for is lost,
    // as on a PC: KeyboardLink::key_typed).
    size_t push(KeyboardLink& keyboard, const uint8_t* data, size_t size, uint64_t now);
    // When what is held (a lone ESC, the start of a sequence) is to be taken
    // as it stands; UINT64_MAX when nothing is held.
    uint64_t deadline() const { return deadline_ns_; }
    // The deadline has passed: what is held becomes keys. Answers as push().
    size_t expire(KeyboardLink& keyboard);

private:
    size_t take(KeyboardLink& keyboard);

    KeyDecoder decoder_;
    std::vector<TerminalKey> keys_;  // decoded, on their way to the keyboard buffer
    uint64_t deadline_ns_ = UINT64_MAX;
};

}  // namespace pc
