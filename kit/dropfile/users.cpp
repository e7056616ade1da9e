// The caller's record in the host's USERS file, read only.
#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"
#include "kit/dropfile/pcboard_layout.h"

namespace {

using dropfile::copy_field;
using dropfile::copy_raw;
using dropfile::word_at;
using pcboard::kSysopRecord;

// The newer layout's fields reach this far; the buffer is never smaller, so
// a short record or a smaller record size reads as zeros past its end.
constexpr uint16_t kLayoutBytes = 400;
constexpr int32_t kNewerRecord = 400, kOlderRecord = 256;
constexpr bool kTrim = true, kAsIs = false;

void take_protocol(UserRecord& u, const uint8_t* p) {
    copy_field<1>(u.protocol_letter, p, kAsIs);
    std::strcpy(protocol, u.protocol_letter);
}

void fill_common(UserRecord& u, const uint8_t* b) {
    copy_field<25>(u.name, b + 0, kTrim);
    if (user_record == kSysopRecord) std::strcpy(u.name, "SYSOP");
    copy_field<24>(u.city, b + 25, kTrim);
    copy_field<12>(u.password, b + 49, kTrim);
    copy_field<13>(u.data_phone, b + 61, kAsIs);
    copy_field<13>(u.home_phone, b + 74, kAsIs);
}

void fill_newer(UserRecord& u, const uint8_t* b) {
    copy_field<6>(u.last_date, b + 87, kAsIs);
    copy_field<5>(u.last_time, b + 93, kAsIs);
    copy_field<1>(u.expert_flag, b + 98, kAsIs);
    take_protocol(u, b + 99);
    copy_field<6>(u.scan_date, b + 101, kAsIs);
    u.security = b[107];
    u.times_on = word_at(b + 108);
    u.page_len = b[110];
    page_length = u.page_len;
    u.uploads = word_at(b + 111);
    u.downloads = word_at(b + 113);
    copy_raw<8>(u.bytes_today, b + 115);
    copy_field<30>(u.comment1, b + 123, kTrim);
    copy_field<30>(u.comment2, b + 153, kTrim);
    u.elapsed = word_at(b + 183);
    copy_field<6>(u.expire_date, b + 185, kAsIs);
    u.expired_security = b[191];
    u.last_conf = b[192];
    copy_raw<5>(u.conf_flags, b + 193);
    u.conf_flags[5] = 0;
    copy_raw<5>(u.expired_conf_flags, b + 198);
    u.expired_conf_flags[5] = 0;
    copy_raw<5>(u.selected_conf_flags, b + 203);
    u.selected_conf_flags[5] = 0;
    copy_raw<8>(u.total_dl_bytes, b + 208);
    copy_raw<8>(u.total_ul_bytes, b + 216);
    copy_field<1>(u.delete_flag, b + 224, kAsIs);
    copy_raw<161>(u.msg_pointers, b + 225);
}

void fill_older(UserRecord& u, const uint8_t* b) {
    const uint8_t* d = b + 87;  // MM-DD-YY
    const uint8_t yymmdd[6] = {d[6], d[7], d[0], d[1], d[3], d[4]};
    copy_field<6>(u.last_date, yymmdd, kAsIs);
    copy_field<5>(u.last_time, b + 95, kAsIs);
    copy_field<1>(u.expert_flag, b + 100, kAsIs);
    take_protocol(u, b + 101);
}

// `path`, when given, is the file the host refused to open: the host hears
// of it as it named it, with the reason its system gave.
int16_t refuse(const char* message, const char* path = nullptr) {
    local_puts(message);
    if (path) {
        char line[600];
        std::snprintf(line, sizeof line, "%s (%s: %s)", message, path, pc::last_file_error());
        report_failure(line);
    } else {
        report_failure(message);
    }
    pc::dos_free(users_buffer);
    users_buffer = nullptr;
    return 0;
}

}  // namespace

int16_t read_users_record(const char* path, uint16_t record_size, UserRecord* record) {
    const uint16_t capacity = record_size > kLayoutBytes ? record_size : kLayoutBytes;
    users_buffer = static_cast<uint8_t*>(pc::dos_alloc(capacity));
    if (!users_buffer) {
        local_puts("Unable to allocate memory\n");
        report_failure("Unable to allocate memory");
        return 0;
    }
    std::memset(users_buffer, 0, capacity);
    // The USERS file is only ever read.
    if (!pc::file_open(path, pc::open_mode::read | pc::open_mode::deny_none, users_handle))
        return refuse("Unable to open USERS file!\n", path ? path : "");
    // Record 0 or less names no record; DOS would be asked for a position
    // before the start of the file.
    const int32_t stride = PCB12 == 1 ? kOlderRecord : kNewerRecord;
    if (user_record < 1 || !pc::file_seek(users_handle, (int32_t{user_record} - 1) * stride)) {
        pc::file_close(users_handle);
        return refuse("Error finding USER record!\n");
    }
    if (read_file(users_handle, users_buffer, record_size) == 0) {
        pc::file_close(users_handle);
        return refuse("Error reading USERS\n");
    }
    fill_common(*record, users_buffer);
    if (PCB12 == 1)
        fill_older(*record, users_buffer);
    else
        fill_newer(*record, users_buffer);
    return 1;
}
