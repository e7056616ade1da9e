// PCBOARD.SYS: the host's fixed record, read into the caller record and kept
// as dropfile_image for the write-back at close. The record is opened
// deny-all, so neither a second door on the node nor the host can change it
// under the door.
#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"
#include "kit/dropfile/dropfile_error.h"
#include "kit/dropfile/fields.h"
#include "kit/dropfile/pcboard_layout.h"
#include "kit/lifecycle/power_on_reset.h"

// An image that did not come from a reader is a whole PCBOARD.SYS record.
uint16_t dropfile_size = pcboard::kRecordBytes;
uint16_t dropfile_capacity = pcboard::kRecordBytes;

namespace {

using dropfile::word_at;
using pcboard::kLayoutMark;
using pcboard::kRecordBytes;
using pcboard::kSysopRecord;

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
    using namespace pcboard::newer;
    error_connection = flag_at(img + kErrorConnection);
    graphics = (img[kGraphics] & 0x02) ? 0 : 1;  // "Y" has bit 1 clear, "N" and "7" set
    take_char(netchat, img[kNetChat]);
    dropfile::take_word<5>(bps_open, img + kBpsOpen);
    dropfile::take_word<5>(baud_rate, img + kBaudRate);
    user_record = word_at(img + kUserRecord);
    dropfile::take_word<15>(firstname, img + kFirstName);
    dropfile::take_word<12>(password, img + kPassword);
    time_on = word_at(img + kTimeOn);
    prev_used = static_cast<int16_t>(-int32_t{word_at(img + kPrevUsed)});
    dropfile::take_word<5>(time_logged, img + kTimeLogged);
    time_limit = word_at(img + kTimeLimit);
    dload_limit = word_at(img + kDloadLimit);
    current_conf = img[kCurrentConf];
    dropfile::copy_raw<5>(pcb_conf_a, img + kConfA);
    pcb_conf_a[5] = 0;
    dropfile::copy_raw<5>(pcb_conf_b, img + kConfB);
    pcb_conf_b[5] = 0;
    time_added = word_at(img + kTimeAdded);
    time_credit = word_at(img + kTimeCredit);
    take_language(img + kLanguage);
    dropfile::take_two_words<25>(fullname, img + kFullName);
    min_left = word_at(img + kMinutesLeft);
    take_node(img[kNode]);
    dropfile::take_word<5>(event_time, img + kEventTime);
    event_active = flag_at(img + kEventActive);
    event_slide = flag_at(img + kEventSlide);
    dropfile::copy_raw<4>(mem_msg, img + kMemMsg);
    take_port_digit(img[kPort]);
}

void read_older(const uint8_t* img) {
    using namespace pcboard::older;
    user_record = word_at(img + kUserRecord);
    dropfile::take_word<4>(baud_rate, img + kBaudRate);
    if (std::strcmp(baud_rate, "Loca") == 0) {
        std::strcpy(baud_rate, "Local");
        port = 0;
    } else {
        port = 1;
    }
    dropfile::take_two_words<25>(fullname, img + kFullName);
    dropfile::take_word<15>(firstname, img + kFirstName);
    graphics = flag_at(img + kGraphics);
    dropfile::take_word<12>(password, img + kPassword);
    time_on = minutes_of_seconds(img + kTimeOn);
    time_limit = minutes_of_seconds(img + kTimeLimit);
    dropfile::take_word<5>(time_logged, img + kTimeLogged);
    current_conf = word_at(img + kCurrentConf);
    time_added = word_at(img + kTimeAdded);
    time_credit = word_at(img + kTimeCredit);
    take_language(img + kLanguage);
    error_connection = static_cast<flag_t>(img[kErrorConnection] & 1);
    take_char(netchat, img[kNetChat]);
    std::strcpy(node, " ");
    PCB12 = 1;
}

// Why the deny-all open for reading and writing failed: true when the file
// opens for reading but not for writing (a lock would refuse both).
bool read_only(const char* name) {
    int16_t h;
    if (pc::file_open(name, pc::open_mode::read_write | pc::open_mode::deny_none, h)) {
        pc::file_close(h);
        return false;
    }
    if (!pc::file_open(name, pc::open_mode::read | pc::open_mode::deny_none, h)) return false;
    pc::file_close(h);
    return true;
}

bool blank_record(const uint8_t* img) {
    using namespace pcboard::common;
    for (uint16_t i = kBlankFirst; i < kBlankFirst + kBlankCount; ++i)
        if (img[i] != ' ') return false;
    return true;
}

}  // namespace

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
    std::memset(dropfile_image, 0, capacity);
    dropfile_capacity = capacity;

    const char* name = path ? path : "";
    if (!pc::file_open(name, pc::open_mode::read_write | pc::open_mode::deny_all, dropfile_handle)) {
        // The probe's own refused open leaves the host's reason for the message.
        dropfile_error(read_only(name) ? DropfileFailure::not_writable : DropfileFailure::open, path);
        return 1;
    }
    // A record cut short is damage, not a call: the fields past its end
    // would be taken from bytes the host never wrote.
    const uint16_t got = pc::file_seek(dropfile_handle, 0) ? read_file(dropfile_handle, dropfile_image, record_size) : 0;
    if (got < kRecordBytes || !pc::file_seek(dropfile_handle, 0)) {
        pc::file_close(dropfile_handle);
        char why[80];
        if (got == 0)
            std::snprintf(why, sizeof why, "the file is empty");
        else
            std::snprintf(why, sizeof why, "cut short at %u bytes (a PCBOARD.SYS has %u)", got, kRecordBytes);
        dropfile_error_because(DropfileFailure::read, path, got < kRecordBytes ? why : nullptr);
        return 1;
    }
    dropfile_size = got;

    const uint8_t* img = dropfile_image;
    PCB = 1;
    display = flag_at(img + pcboard::common::kDisplay);
    printer = flag_at(img + pcboard::common::kPrinter);
    pagebell = flag_at(img + pcboard::common::kPageBell);
    callalarm = flag_at(img + pcboard::common::kCallAlarm);
    take_char(sysop_next, img[pcboard::common::kSysopNext]);
    if (blank_record(img)) {
        pc::file_close(dropfile_handle);
        using namespace pcboard::common;
        char why[80];
        std::snprintf(why, sizeof why, "no caller in it (bytes %u to %u are blank)", kBlankFirst,
                      kBlankFirst + kBlankCount - 1);
        dropfile_error_because(DropfileFailure::read, path, why);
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

void kit_reset::pcboard_sys() { dropfile_size = dropfile_capacity = pcboard::kRecordBytes; }
