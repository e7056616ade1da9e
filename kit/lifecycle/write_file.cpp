// Writing a whole buffer through a DOS handle: close_door writes the
// PCBOARD.SYS image back with it, and the call log its lines.
#include "kit/doorkit.h"

int16_t write_file(int16_t handle, const void* buffer, uint16_t count) {
    return pc::file_write(handle, buffer, count) == count ? 1 : 0;
}
