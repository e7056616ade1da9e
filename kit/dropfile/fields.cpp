// The DOS file calls the drop-file readers make.
#include "kit/dropfile/fields.h"

#include "kit/doorkit.h"

namespace dropfile {

namespace {

constexpr uint8_t kOpen = 0x3D;
constexpr uint8_t kClose = 0x3E;
constexpr uint8_t kSeek = 0x42;
constexpr uint8_t kFromStart = 0;

}  // namespace

bool open_file(const char* path, uint8_t mode, int16_t& handle) {
    pc::Regs r;
    r.ax.set_h(kOpen);
    r.ax.set_l(mode);
    r.ptr = const_cast<char*>(path ? path : "");
    pc::intr(0x21, r);
    if (r.flags & pc::flag::carry) return false;
    handle = static_cast<int16_t>(r.ax.x);
    return true;
}

bool seek_to(int16_t handle, int32_t offset) {
    const auto bits = static_cast<uint32_t>(offset);
    pc::Regs r;
    r.ax.set_h(kSeek);
    r.ax.set_l(kFromStart);
    r.bx.x = static_cast<uint16_t>(handle);
    r.cx.x = static_cast<uint16_t>(bits >> 16);
    r.dx.x = static_cast<uint16_t>(bits & 0xFFFF);
    pc::intr(0x21, r);
    return !(r.flags & pc::flag::carry);
}

void close_file(int16_t handle) {
    pc::Regs r;
    r.ax.set_h(kClose);
    r.bx.x = static_cast<uint16_t>(handle);
    pc::intr(0x21, r);
}

}  // namespace dropfile
