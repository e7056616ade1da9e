// Reading a buffer through a DOS handle: the drop-file readers, the USERS
// reader and display_file take their files' bytes with it.
#include "kit/doorkit.h"

uint16_t read_file(int16_t handle, void* buffer, uint16_t count) {
    const int32_t got = pc::file_read(handle, buffer, count);
    // DOS never answers more than was asked; a count past it would let the
    // caller walk off its buffer.
    if (got < 0) return 0;
    return got <= count ? static_cast<uint16_t>(got) : count;
}
