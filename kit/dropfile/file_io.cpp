// Reading and writing whole buffers through a DOS handle.
#include "kit/doorkit.h"

uint16_t read_file(int16_t handle, void* buffer, uint16_t count) {
    const int32_t got = pc::file_read(handle, buffer, count);
    // DOS never answers more than was asked; a count past it would let the
    // caller walk off its buffer.
    if (got < 0) return 0;
    return got <= count ? static_cast<uint16_t>(got) : count;
}

int16_t write_file(int16_t handle, const void* buffer, uint16_t count) {
    return pc::file_write(handle, buffer, count) == count ? 1 : 0;
}
