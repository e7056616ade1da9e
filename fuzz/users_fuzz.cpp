// The USERS record. The first byte chooses the layout and the next two the
// record number; the rest is the file.
#include "fuzz/harness.h"
#include "kit/doorkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    PCB12 = data[0] & 1;
    user_record = static_cast<int16_t>(data[1] | (data[2] << 8));
    const char* path = fuzz::input_file("USERS", data + 3, size - 3);
    fuzz::release_reader(read_users_record(path, 400, &user) == 1);
    return 0;
}
