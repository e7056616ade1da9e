/*
 * Keeps the modes found on up to eight terminals in a static table, which a signal handler can
 * reach without the owning object. keep() claims a slot, set() marks it changed before touching
 * the terminal, and put_back() restores only slots so marked. found() and set() index the table
 * unchecked, so they need a successful keep() first.
 */
#include "platform/process/terminal_modes.h"

#include <sys/stat.h>

#include <csignal>

namespace pc {

namespace {

// In plain statics, where a signal handler may reach them.
struct Kept {
    int fd;
    dev_t dev;  // the terminal itself, whichever descriptor reaches it; 0: not known
    termios found;
    volatile std::sig_atomic_t changed;
    volatile std::sig_atomic_t used;
};
constexpr int kMostTerminals = 8;
Kept terminals[kMostTerminals];

// Only tcsetattr: safe in a signal handler.
void put_back(Kept& k, int when) {
    if (!k.used || !k.changed) return;
    // Until set() marks the slot again, a further call does nothing.
    k.changed = 0;
    tcsetattr(k.fd, when, &k.found);
}

}  // namespace

bool TerminalModes::keep(int fd) {
    // Its own slot is freed first, or keeping the same terminal again would be refused as a
    // duplicate.
    release();
    termios modes{};
    if (tcgetattr(fd, &modes) != 0) return false;
    struct stat st {};
    const dev_t dev = fstat(fd, &st) == 0 ? st.st_rdev : 0;
    int vacant = -1;
    for (int i = 0; i < kMostTerminals; ++i) {
        if (terminals[i].used && dev != 0 && terminals[i].dev == dev) return false;
        if (!terminals[i].used && vacant < 0) vacant = i;
    }
    if (vacant < 0) return false;
    Kept& k = terminals[vacant];
    k.fd = fd;
    k.dev = dev;
    k.found = modes;
    k.changed = 0;
    k.used = 1;
    slot_ = vacant;
    return true;
}

const termios& TerminalModes::found() const { return terminals[slot_].found; }

void TerminalModes::set(const termios& modes) {
    Kept& k = terminals[slot_];
    // Marked first, so that a fatal signal arriving before the next line still finds a terminal to
    // put back.
    k.changed = 1;
    tcsetattr(k.fd, TCSANOW, &modes);
}

void TerminalModes::set_raw() {
    termios raw = found();
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    set(raw);
}

bool TerminalModes::changed() const { return slot_ >= 0 && terminals[slot_].changed; }

void TerminalModes::give_back(int when) const {
    if (slot_ >= 0) put_back(terminals[slot_], when);
}

void TerminalModes::release() {
    if (slot_ < 0) return;
    give_back();
    terminals[slot_].used = 0;
    slot_ = -1;
}

void give_back_every_terminal() {
    for (int i = kMostTerminals; i-- > 0;) put_back(terminals[i], TCSANOW);
}

}  // namespace pc
