// The BIOS and DOS conveniences of pc_services.h, each one interrupt call.
// The machine's own waits and hints are machine.cpp's; video memory is
// bios/video.cpp's and the end of the process dos/int21.cpp's.
#include "platform/pc_services.h"

namespace pc {

namespace {
// Starts a BIOS video call with the function in AH and the page in BH. Callers add their own
// registers, and intr leaves the answers in the same Regs.
Regs video_call(uint8_t fn) {
    Regs r;
    r.ax.set_h(fn);
    r.bx.set_h(0);  // page 0
    return r;
}
}  // namespace

void set_cursor(uint8_t row, uint8_t col) {
    Regs r = video_call(video_fn::set_cursor);
    r.dx.set_h(row);
    r.dx.set_l(col);
    intr(vector_no::video, r);
}

CursorPos read_cursor() {
    Regs r = video_call(video_fn::read_cursor);
    intr(vector_no::video, r);
    // The cursor shape that the BIOS also returns, in CX, is dropped.
    return CursorPos{r.dx.h(), r.dx.l()};
}

void scroll_up(Rect rect, uint8_t lines, uint8_t blank_attr) {
    Regs r = video_call(video_fn::scroll_up);
    r.ax.set_l(lines);
    // Here BH is the fill attribute, not a page, so this replaces the 0 that video_call put there.
    r.bx.set_h(blank_attr);
    r.cx.set_h(rect.top);
    r.cx.set_l(rect.left);
    r.dx.set_h(rect.bottom);
    r.dx.set_l(rect.right);
    intr(vector_no::video, r);
}

// Reads wherever the cursor stands, so set_cursor goes first; the attribute returned in AH is
// ignored.
uint8_t read_char() {
    Regs r = video_call(video_fn::read_char_attr);
    intr(vector_no::video, r);
    return r.ax.l();
}

void write_char_attr(uint8_t ch, uint8_t attr) {
    Regs r = video_call(video_fn::write_char_attr);
    r.ax.set_l(ch);
    r.bx.set_l(attr);
    // CX is a repeat count; a larger one would fill the following cells too.
    r.cx.x = 1;
    intr(vector_no::video, r);
}

void teletype(uint8_t ch) {
    Regs r = video_call(video_fn::teletype);
    r.ax.set_l(ch);
    intr(vector_no::video, r);
}

void write_string(uint8_t row, uint8_t col, const uint8_t* text, uint16_t count, uint8_t attr) {
    Regs r = video_call(video_fn::write_string);
    r.ax.set_l(write_string_mode::move_cursor);
    r.bx.set_l(attr);
    r.cx.x = count;
    r.dx.set_h(row);
    r.dx.set_l(col);
    r.ptr = const_cast<uint8_t*>(text);
    intr(vector_no::video, r);
}

// BL stays unset because each cell brings its own attribute. The count is of cells, not bytes: 80
// cells take 160 bytes from the buffer.
void write_cells(uint8_t row, uint8_t col, const uint8_t* cells, uint16_t count) {
    Regs r = video_call(video_fn::write_string);
    r.ax.set_l(write_string_mode::move_cursor | write_string_mode::attributes);
    r.cx.x = count;
    r.dx.set_h(row);
    r.dx.set_l(col);
    r.ptr = const_cast<uint8_t*>(cells);
    intr(vector_no::video, r);
}

uint32_t read_ticks() {
    Regs r;
    r.ax.set_h(time_fn::read_ticks);
    intr(vector_no::time_of_day, r);
    // CX is the high half: CX=1 and DX=16 give 65552. Widening before the shift keeps a large high
    // half out of an int's sign bit.
    return (uint32_t{r.cx.x} << 16) | r.dx.x;
}

void dos_putc(uint8_t ch) {
    Regs r;
    r.ax.set_h(dos_fn::char_output);
    r.dx.set_l(ch);
    intr(vector_no::dos, r);
}

// The handler travels in r.vec. A caller that means to chain to the old handler must fetch it
// before setvect replaces it.
Handler getvect(uint8_t n) {
    Regs r;
    r.ax.set_h(dos_fn::get_vector);
    r.ax.set_l(n);
    intr(vector_no::dos, r);
    return r.vec;
}

void setvect(uint8_t n, Handler h) {
    Regs r;
    r.ax.set_h(dos_fn::set_vector);
    r.ax.set_l(n);
    r.vec = h;
    intr(vector_no::dos, r);
}

void* dos_alloc(uint32_t bytes) {
    Regs r;
    r.ax.set_h(dos_fn::allocate);
    r.cx.x = static_cast<uint16_t>(bytes & 0xFFFF);
    // DOS counts memory in 16-byte paragraphs, rounded up: 100 bytes ask for 115 / 16 = 7. The
    // exact byte count goes along in DX:CX.
    r.bx.x = static_cast<uint16_t>((bytes + 15) / 16);
    r.dx.x = static_cast<uint16_t>(bytes >> 16);
    intr(vector_no::dos, r);
    return (r.flags & flag::carry) ? nullptr : r.ptr;
}

void dos_free(void* block) {
    Regs r;
    r.ax.set_h(dos_fn::free);
    r.ptr = block;
    intr(vector_no::dos, r);
}

namespace {
// BX carries the handle; open and create pass 0 because they have none yet.
Regs file_call(uint8_t fn, int16_t handle) {
    Regs r;
    r.ax.set_h(fn);
    r.bx.x = static_cast<uint16_t>(handle);
    return r;
}
bool refused(const Regs& r) { return (r.flags & flag::carry) != 0; }
}  // namespace

bool file_create_new(const char* path, int16_t& handle) {
    Regs r = file_call(dos_fn::create_new, 0);
    r.ptr = const_cast<char*>(path ? path : "");
    intr(vector_no::dos, r);
    // With carry set AX holds an error code, not a handle, so the caller's variable is left
    // untouched.
    if (refused(r)) return false;
    handle = static_cast<int16_t>(r.ax.x);
    return true;
}

bool file_open(const char* path, uint8_t mode, int16_t& handle) {
    Regs r = file_call(dos_fn::open, 0);
    r.ax.set_l(mode);
    r.ptr = const_cast<char*>(path ? path : "");
    intr(vector_no::dos, r);
    if (refused(r)) return false;
    handle = static_cast<int16_t>(r.ax.x);
    return true;
}

bool file_seek(int16_t handle, int32_t offset) {
    const auto bits = static_cast<uint32_t>(offset);
    Regs r = file_call(dos_fn::seek, handle);
    r.ax.set_l(0);  // from the start
    // The offset is split over CX:DX: 70000 goes as CX=1, DX=4464.
    r.cx.x = static_cast<uint16_t>(bits >> 16);
    r.dx.x = static_cast<uint16_t>(bits & 0xFFFF);
    intr(vector_no::dos, r);
    return !refused(r);
}

bool file_seek_end(int16_t handle) {
    Regs r = file_call(dos_fn::seek, handle);
    r.ax.set_l(2);  // from the end, offset 0
    intr(vector_no::dos, r);
    return !refused(r);
}

int32_t file_read(int16_t handle, void* buffer, uint16_t count) {
    Regs r = file_call(dos_fn::read, handle);
    r.cx.x = count;
    r.ptr = buffer;
    intr(vector_no::dos, r);
    // The wider result keeps a full 65535-byte read distinct from -1.
    return refused(r) ? -1 : r.ax.x;
}

int32_t file_write(int16_t handle, const void* buffer, uint16_t count) {
    Regs r = file_call(dos_fn::write, handle);
    r.cx.x = count;
    r.ptr = const_cast<void*>(buffer);
    intr(vector_no::dos, r);
    // A short count is not a refusal: DOS reports a full disk that way, so callers must compare it
    // with what they asked for.
    return refused(r) ? -1 : r.ax.x;
}

void file_close(int16_t handle) {
    Regs r = file_call(dos_fn::close, handle);
    intr(vector_no::dos, r);
}


}  // namespace pc
