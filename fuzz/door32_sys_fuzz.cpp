// DOOR32.SYS.
#include "fuzz/harness.h"
#include "kit/doorkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::input_file("DOOR32.SYS", data, size);
    WILDCAT = 0;
    DOOR32 = 1;
    // A zero return counts as success, so release_reader then also closes the kept handles.
    fuzz::release_reader(read_line_dropfile(path) == 0);
    return 0;
}
