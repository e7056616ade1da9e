#include "platform/host/sysop_keys.h"

#include <termkey.h>

#include <algorithm>

#include "platform/host/key_map.h"

namespace pc {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}  // namespace

SysopKeys::SysopKeys(const std::string& term) {
    keys_ = termkey_new_abstract(term.empty() ? "xterm" : term.c_str(), TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP);
    if (keys_) termkey_set_canonflags(keys_, termkey_get_canonflags(keys_) | TERMKEY_CANON_DELBS);
}

SysopKeys::~SysopKeys() {
    if (keys_) termkey_destroy(keys_);
}

size_t SysopKeys::push(Machine& m, const uint8_t* data, size_t size, uint64_t now) {
    if (!keys_) return 0;
    size_t taken = 0;
    while (size > 0) {
        size_t room = termkey_get_buffer_remaining(keys_);
        // A buffer full of what is not yet a key is taken as it stands.
        if (room == 0) {
            taken += take(m, now, true);
            room = termkey_get_buffer_remaining(keys_);
            if (room == 0) return taken;
        }
        const size_t n = std::min(room, size);
        termkey_push_bytes(keys_, reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        taken += take(m, now, false);
    }
    return taken;
}

size_t SysopKeys::expire(Machine& m) { return take(m, 0, true); }

// A lone ESC may begin a sequence; it counts as the Esc key once the rest
// has not come within termkey's wait time.
size_t SysopKeys::take(Machine& m, uint64_t now, bool force) {
    deadline_ns_ = UINT64_MAX;
    size_t taken = 0;
    TermKeyKey key;
    for (;;) {
        const TermKeyResult res = force ? termkey_getkey_force(keys_, &key) : termkey_getkey(keys_, &key);
        if (res == TERMKEY_RES_KEY) {
            const uint16_t w = bios_key_word(key);
            // The sysop's Ctrl-C is the PC's Ctrl-Break: it drops the caller.
            if ((w & 0xFF) == ascii::ctrl_c) {
                m.ctrl_break();
            } else if (w) {
                m.keyboard().buffer.push_back(w);
                ++taken;
            }
            continue;
        }
        if (res == TERMKEY_RES_AGAIN && !force)
            deadline_ns_ = now + static_cast<uint64_t>(termkey_get_waittime(keys_)) * kNsPerMs;
        return taken;
    }
}

}  // namespace pc
