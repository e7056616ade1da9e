// PCBOARD.SYS: the host's fixed record, read into the caller record and kept
// as dropfile_image for the write-back at close. The record is opened
// deny-all, so neither a second door on the node nor the host can change it
// under the door.
#include <cstring>

#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"

// An image that did not come from a reader is a whole PCBOARD.SYS record.
uint16_t dropfile_size = 128;
uint16_t dropfile_capacity = 128;

namespace {

using dropfile::word_at;

// Both layouts are read at these offsets; the image is never smaller.
constexpr uint16_t kRecordBytes = 128;
constexpr uint16_t kLayoutMark = 114;  // ":" in the newer layout
constexpr uint16_t kBlankFirst = 9, kBlankCount = 20;
constexpr int16_t kSysopRecord = 1;
constexpr int32_t kSecondsPerMinute = 60;

// A two-byte flag field ("-1" or " 0"): bit 0 of its first byte.
flag_t flag_at(const uint8_t* p) { return static_cast<flag_t>(p[0] & 1); }

template <size_t N>
void take_char(char (&dst)[N], uint8_t ch) {
    static_assert(N >= 2);
    dst[0] = static_cast<char>(ch);
    dst[1] = '\0';
}

// A COM port digit: the digit's value; anything else names no port.
void take_port_digit(uint8_t ch) {
    take_char(aport, ch);
    port = (ch >= '0' && ch <= '9') ? static_cast<int16_t>(ch - '0') : 0;
}

// The node byte in decimal: all three digits of nodes 100 to 255 are kept.
void take_node(uint8_t n) {
    char* p = node;
    if (n >= 100) *p++ = static_cast<char>('0' + n / 100);
    if (n >= 10) *p++ = static_cast<char>('0' + n / 10 % 10);
    *p++ = static_cast<char>('0' + n % 10);
    *p = '\0';
}

void take_language(const uint8_t* p) {
    std::memcpy(language, p, 4);
    language[4] = '\0';
}

int16_t minutes_of_seconds(const uint8_t* mbf) {
    // Seconds past 32767 (a logon after 09:06:07) are held in 32 bits, so
    // only the minutes have to fit.
    int32_t minutes = mbf_to_int(mbf) / kSecondsPerMinute;
    if (minutes > INT16_MAX) minutes = INT16_MAX;
    if (minutes < INT16_MIN) minutes = INT16_MIN;
    return static_cast<int16_t>(minutes);
}

void read_newer(const uint8_t* img) {
    error_connection = flag_at(img + 9);
    graphics = (img[11] & 0x02) ? 0 : 1;  // "Y" has bit 1 clear, "N" and "7" set
    take_char(netchat, img[12]);
    dropfile::take_word<5>(bps_open, img + 13);
    dropfile::take_word<5>(baud_rate, img + 18);
    user_record = word_at(img + 23);
    dropfile::take_word<15>(firstname, img + 25);
    dropfile::take_word<12>(password, img + 40);
    time_on = word_at(img + 52);
    prev_used = static_cast<int16_t>(-int32_t{word_at(img + 54)});
    dropfile::take_word<5>(time_logged, img + 56);
    time_limit = word_at(img + 61);
    dload_limit = word_at(img + 63);
    current_conf = img[65];
    dropfile::copy_raw<5>(pcb_conf_a, img + 66);
    pcb_conf_a[5] = 0;
    dropfile::copy_raw<5>(pcb_conf_b, img + 71);
    pcb_conf_b[5] = 0;
    time_added = word_at(img + 76);
    time_credit = word_at(img + 78);
    take_language(img + 80);
    dropfile::take_two_words<25>(fullname, img + 84);
    min_left = word_at(img + 109);
    take_node(img[111]);
    dropfile::take_word<5>(event_time, img + 112);
    event_active = flag_at(img + 117);
    event_slide = flag_at(img + 119);
    dropfile::copy_raw<4>(mem_msg, img + 121);
    take_port_digit(img[125]);
}

void read_older(const uint8_t* img) {
    user_record = word_at(img + 70);
    dropfile::take_word<4>(baud_rate, img + 10);
    if (std::strcmp(baud_rate, "Loca") == 0) {
        std::strcpy(baud_rate, "Local");
        port = 0;
    } else {
        port = 1;
    }
    dropfile::take_two_words<25>(fullname, img + 14);
    dropfile::take_word<15>(firstname, img + 41);
    graphics = flag_at(img + 56);
    dropfile::take_word<12>(password, img + 58);
    time_on = minutes_of_seconds(img + 72);
    time_limit = minutes_of_seconds(img + 76);
    dropfile::take_word<5>(time_logged, img + 84);
    current_conf = word_at(img + 89);
    time_added = word_at(img + 109);
    time_credit = word_at(img + 119);
    take_language(img + 121);
    error_connection = static_cast<flag_t>(img[125] & 1);
    take_char(netchat, img[127]);
    std::strcpy(node, " ");
    PCB12 = 1;
}

bool blank_record(const uint8_t* img) {
    for (uint16_t i = kBlankFirst; i < kBlankFirst + kBlankCount; ++i)
        if (img[i] != ' ') return false;
    return true;
}

}  // namespace

void take_word(char* dst, const uint8_t* field, size_t width) {
    size_t i = 0;
    for (; i < width && field[i] != ' '; ++i) dst[i] = static_cast<char>(field[i]);
    dst[i] = '\0';
}

void take_two_words(char* dst, size_t capacity, const uint8_t* field, size_t width) {
    size_t in = 0, out = 0;
    while (in < width && field[in] != ' ' && out < capacity) dst[out++] = static_cast<char>(field[in++]);
    while (in < width && field[in] != ' ') ++in;  // the part of a first word that has no room
    if (out < capacity) {
        dst[out++] = ' ';
        ++in;  // past the blank that ended the first word
        // Without a blank in the field the second word ends at the field's end.
        while (in < width && field[in] != ' ' && out < capacity) dst[out++] = static_cast<char>(field[in++]);
    }
    dst[out] = '\0';
}

int32_t mbf_to_int(const uint8_t* mbf) {
    const int exponent = mbf[3];
    if (exponent == 0) return 0;
    const int64_t mantissa = mbf[0] | (mbf[1] << 8) | ((mbf[2] | 0x80) << 16);
    const bool negative = (mbf[2] & 0x80) != 0;
    const int shift = exponent - 152;  // 24 mantissa bits below the binary point, bias 128
    int64_t magnitude;
    if (shift <= -24)
        magnitude = 0;
    else if (shift < 0)
        magnitude = mantissa >> -shift;
    else if (shift < 8)
        magnitude = mantissa << shift;
    else
        magnitude = INT64_C(1) << 32;  // past any 32-bit value
    if (negative) magnitude = -magnitude;
    if (magnitude > INT32_MAX) return INT32_MAX;
    if (magnitude < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(magnitude);
}

void store_dropfile_word(int16_t value, uint16_t offset) {
    if (!dropfile_image || offset + 2u > dropfile_capacity) return;
    const auto bits = static_cast<uint16_t>(value);
    dropfile_image[offset] = static_cast<uint8_t>(bits & 0xFF);
    dropfile_image[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

int16_t read_pcboard_sys(const char* path, uint16_t record_size) {
    const uint16_t capacity = record_size > kRecordBytes ? record_size : kRecordBytes;
    dropfile_image = static_cast<uint8_t*>(pc::dos_alloc(capacity));
    if (!dropfile_image) {
        dropfile_error(DropfileFailure::memory, path);
        return 1;
    }
    // Bytes a short file does not give read as zero, and are never written back.
    std::memset(dropfile_image, 0, capacity);
    dropfile_capacity = capacity;

    if (!pc::file_open(path, pc::open_mode::read_write | pc::open_mode::deny_all, dropfile_handle)) {
        dropfile_error(DropfileFailure::open, path);
        return 1;
    }
    const uint16_t got = pc::file_seek(dropfile_handle, 0) ? read_file(dropfile_handle, dropfile_image, record_size) : 0;
    if (got == 0 || !pc::file_seek(dropfile_handle, 0)) {
        pc::file_close(dropfile_handle);
        dropfile_error(DropfileFailure::read, path);
        return 1;
    }
    dropfile_size = got;

    const uint8_t* img = dropfile_image;
    PCB = 1;
    display = flag_at(img + 0);
    printer = flag_at(img + 2);
    pagebell = flag_at(img + 4);
    callalarm = flag_at(img + 6);
    take_char(sysop_next, img[8]);
    if (blank_record(img)) {
        pc::file_close(dropfile_handle);
        dropfile_error(DropfileFailure::read, path);
        return 1;
    }
    if (img[kLayoutMark] == ':')
        read_newer(img);
    else
        read_older(img);
    if (user_record == kSysopRecord) {
        std::strcpy(fullname, "SYSOP");
        std::strcpy(firstname, "SYSOP");
    }
    return 0;
}
