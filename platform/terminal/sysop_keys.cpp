#include "platform/terminal/sysop_keys.h"

#include "platform/pc_names.h"
#include "platform/terminal/key_map.h"

namespace pc {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}  // namespace

size_t SysopKeys::push(KeyboardLink& keyboard, const uint8_t* data, size_t size, uint64_t now) {
    decoder_.push(data, size, keys_);
    // A lone ESC may begin a sequence; it counts as the Esc key once the
    // rest has not come within the wait.
    deadline_ns_ = decoder_.pending() ? now + kKeySequenceWaitMs * kNsPerMs : UINT64_MAX;
    return take(keyboard);
}

size_t SysopKeys::expire(KeyboardLink& keyboard) {
    deadline_ns_ = UINT64_MAX;
    decoder_.flush(keys_);
    return take(keyboard);
}

size_t SysopKeys::take(KeyboardLink& keyboard) {
    size_t taken = 0;
    for (const TerminalKey& key : keys_) {
        const uint16_t w = bios_key_word(key);
        // The sysop's Ctrl-C is the PC's Ctrl-Break: it drops the caller.
        if ((w & 0xFF) == ascii::ctrl_c) {
            keyboard.ctrl_break();
        } else if (w && keyboard.key_typed(w)) {
            ++taken;
        }
    }
    keys_.clear();
    return taken;
}

}  // namespace pc
