// The one key stream of the local keyboard and the caller. Every poll
// answers at once: a key value, or 0 when neither side has one. Keys without
// a character come as a carriage return with scan_code set: from the BIOS
// with character 0, from the caller as a NUL followed by the scan code.
#include "kit/doorkit.h"
#include "kit/lifecycle/power_on_reset.h"

flag_t extended_key = 0;
int16_t local_key = 0;
flag_t remote_scan_pending = 0;

namespace {

constexpr uint8_t kScanPrefix = 0x00;
// After the NUL prefix this byte is passed over, and the byte after it is
// taken as the scan code instead.
constexpr uint8_t kScanSkip = 0x0E;

}  // namespace

int16_t keystat() {
    scan_code = 0;
    extended_key = 0;
    pc::Regs r;
    r.ax.set_h(pc::keyboard_fn::key_status);
    pc::intr(pc::vector_no::keyboard, r);
    if (r.flags & pc::flag::zero) {
        local_key = 0;
        return 0;
    }
    r = {};
    r.ax.set_h(pc::keyboard_fn::read_key);
    pc::intr(pc::vector_no::keyboard, r);
    int16_t result = 1;
    if (r.ax.l() == 0) {
        scan_code = static_cast<int16_t>(r.ax.x);
        extended_key = 1;
        local_key = pc::ascii::cr;
        result = 2;
    } else {
        local_key = r.ax.l();
    }
    reset_idle_timer();
    return result;
}

int16_t get_local_key() { return local_key; }

int16_t inkey() {
    key_source = 0;
    if (keystat()) {
        key_source = 1;
        return local_key;
    }
    return sio_getbyte();
}

int16_t getkey() {
    if (!keystat()) return 0;
    key_source = 1;
    return local_key;
}

int16_t sio_getbyte() {
    if (r_count() == 0xFFFF) return 0;
    key_source = 2;
    const auto b = static_cast<uint8_t>(rqueue_get());
    if (remote_scan_pending == 1) {
        if (b == kScanSkip) return 0;
        scan_code = static_cast<int16_t>(b << 8);
        remote_scan_pending = 0;
        return pc::ascii::cr;
    }
    if (b == kScanPrefix) {
        remote_scan_pending = 1;
        return 0;
    }
    return b;
}

void kit_reset::key_sources() {
    extended_key = 0;
    local_key = 0;
    remote_scan_pending = 0;
}
