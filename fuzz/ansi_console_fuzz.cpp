// Bytes to the local screen through DOS (21h/40h to standard output), which
// the ANSI console driver interprets. The first byte chooses how: bit 0 with
// the door's protected window hooked on 10h and 21h, as while a door runs;
// the rest the size of each write. After every write the cursor is on the
// screen and, with the window, inside it, and the two status rows are as
// they were.
#include <cstdlib>

#include "fuzz/harness.h"
#include "kit/doorkit.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace {

constexpr int kStatusRow = 23;
constexpr uint8_t kNormalBottom = 22;

void require(bool holds) {
    if (!holds) std::abort();
}

// Every status-row cell a pattern of its own, so that a scroll, an erase or
// a character that reaches them shows.
void fill_status_rows(pc::Screen& s) {
    for (int row = kStatusRow; row < pc::Screen::rows; ++row)
        for (int col = 0; col < pc::Screen::cols; ++col)
            s.put(row, col, pc::Cell{static_cast<uint8_t>('A' + (row * 80 + col) % 26), 0x70});
}

bool status_rows_kept(const pc::Screen& s) {
    for (int row = kStatusRow; row < pc::Screen::rows; ++row)
        for (int col = 0; col < pc::Screen::cols; ++col)
            if (!(s.at(row, col) == pc::Cell{static_cast<uint8_t>('A' + (row * 80 + col) % 26), 0x70})) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    pc::Machine& m = fuzz::machine();
    static const pc::Handler bios_video = m.vector(pc::vector_no::video);
    static const pc::Handler dos = m.vector(pc::vector_no::dos);
    const bool windowed = data[0] & 1;
    const size_t chunk = (data[0] >> 1) + 1u;
    ++data, --size;

    pc::console_device_reset();
    m.screen().reset();
    m.keyboard().reset();  // no Ctrl-C waiting for DOS to see
    if (windowed) {
        window_top = 0;
        window_bottom = kNormalBottom;
        old_int10 = bios_video;
        old_int21 = dos;
        m.set_vector(pc::vector_no::video, int10_hook);
        m.set_vector(pc::vector_no::dos, dos_output_hook);
        fill_status_rows(m.screen());
    }
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        pc::file_write(pc::handle::std_output, data + at, static_cast<uint16_t>(n));
        const pc::Screen& s = m.screen();
        require(s.cursor_row >= 0 && s.cursor_row < pc::Screen::rows);
        require(s.cursor_col >= 0 && s.cursor_col < pc::Screen::cols);
        if (windowed) {
            require(window_bottom == kNormalBottom);
            require(s.cursor_row <= kNormalBottom);
            require(status_rows_kept(s));
        }
    }
    m.set_vector(pc::vector_no::video, bios_video);
    m.set_vector(pc::vector_no::dos, dos);
    return 0;
}
