// PCBOARD.SYS in either layout, and the stores into its image that the rest
// of the kit makes.
#include "fuzz/harness.h"
#include "kit/doorkit.h"
#include "kit/dropfile/pcboard_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::input_file("PCBOARD.SYS", data, size);
    PCB12 = 0;
    const bool ok = read_pcboard_sys(path, pcboard::kRecordBytes) == 0;
    if (ok) {
        store_dropfile_word(min_left, pcboard::newer::kMinutesLeft);
        store_dropfile_word(time_credit, PCB12 == 1 ? pcboard::older::kTimeCredit : pcboard::newer::kTimeCredit);
        write_file(dropfile_handle, dropfile_image, dropfile_size);
    }
    fuzz::release_reader(ok);
    return 0;
}
