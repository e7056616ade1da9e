// Drop files as boards write them, and the fields of one after the call.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/dropfile/pcboard_layout.h"
#include "testkit/doorkit_test.h"

namespace doorkit_test {

namespace {

// Every line gets its CR LF, the last one included.
std::string lines(const std::vector<std::string>& l) {
    std::string text;
    for (const std::string& s : l) text += s + "\r\n";
    return text;
}

// Without a space find() gives npos and substr() returns the whole name; "JOHN Q SMITH" gives
// "JOHN".
std::string first_word(const std::string& name) { return name.substr(0, name.find(' ')); }

// Overwrites exactly width bytes in place: shorter text is padded with blanks, longer text is cut.
// The record does not grow, so at + width must lie within it.
void put(std::string& record, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) record[at + i] = i < text.size() ? text[i] : ' ';
}

// Stores 16 bits, low byte first: 1024 (0x0400) becomes the bytes 00 04. Higher bits are dropped.
void put_word(std::string& record, size_t at, int value) {
    record[at] = static_cast<char>(value & 0xFF);
    record[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Reads back what put_word() stores. The bytes go through uint8_t so that a high low byte does not
// spread its sign, and the result through int16_t so that FF FF reads as -1. The caller must make
// sure both bytes exist.
int word_at(std::string_view bytes, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

// The order of the items is the format, as a line means something only by its number. The time
// left appears twice, first in seconds and then in minutes: 60 minutes gives 3600 and 60.
std::string door_sys(const Caller& c) {
    const std::string com = c.local ? "COM0:" : "COM1:";
    return lines({com, c.local ? "0" : "38400", "8", std::to_string(c.node), "38400", "Y", "N", "Y", "Y", c.name,
                  c.location, "217-555-0100", "217-555-0199", "SECRET", std::to_string(c.security), "42",
                  "12-21-26", std::to_string(c.minutes * 60), std::to_string(c.minutes), c.ansi ? "GR" : "NG",
                  std::to_string(c.page_length), "N", "1,2,3", "1", "12-31-27", "7", "Z", "12", "34", "0",
                  "1024"});
}

std::string door32_sys(const Caller& c) {
    return lines({c.local ? "0" : "2", "0", "38400", "A BOARD 1.0", "7", c.name, first_word(c.name),
                  std::to_string(c.security), std::to_string(c.minutes), c.ansi ? "1" : "0", std::to_string(c.node)});
}

// The record starts as blanks at its full size and each field is written at its own offset, so
// whatever is not set here stays blank. Numbers are stored either as text with put() or as binary
// words with put_word(), and a reader must use the same form.
std::string pcboard_sys(const Caller& c) {
    using namespace pcboard::newer;
    std::string r(pcboard::kRecordBytes, ' ');
    put(r, 0, "-1", 2);
    put(r, 2, " 0", 2);
    put(r, 4, " 0", 2);
    put(r, 6, " 0", 2);
    put(r, 8, " ", 1);
    put(r, kErrorConnection, "-1", 2);
    put(r, kGraphics, c.ansi ? "Y" : "N", 1);
    put(r, kNetChat, "A", 1);
    put(r, kBpsOpen, c.local ? "Local" : "38400", 5);
    put(r, kBaudRate, c.local ? "Local" : "38400", 5);
    put_word(r, kUserRecord, 7);
    put(r, kFirstName, first_word(c.name), 15);
    put(r, kPassword, "SECRET", 12);
    // 600 is 10:00 in minutes since midnight, the same time kTimeLogged holds as text, so the two
    // must change together.
    put_word(r, kTimeOn, 600);
    put_word(r, kPrevUsed, 0);
    put(r, kTimeLogged, "10:00", 5);
    put_word(r, kTimeLimit, c.minutes);
    put_word(r, kDloadLimit, 1024);
    r[kCurrentConf] = 0;
    // The explicit length matters: a plain "\0" literal would convert to an empty string, and
    // put() would fill the field with blanks instead of zero bytes.
    put(r, kConfA, std::string(5, '\0'), 5);
    put(r, kConfB, std::string(5, '\0'), 5);
    put_word(r, kTimeAdded, 0);
    put_word(r, kTimeCredit, 0);
    put(r, kLanguage, "", 4);
    put(r, kFullName, c.name, 25);
    put_word(r, kMinutesLeft, c.minutes);
    r[kNode] = static_cast<char>(c.node);
    put(r, kEventTime, "00:00", 5);
    put(r, kEventActive, " 0", 2);
    put(r, kEventSlide, " 0", 2);
    put(r, kMemMsg, std::string(4, '\0'), 4);
    put(r, kPort, c.local ? "0" : "1", 1);
    // pcboard_field() tells the layouts apart by this mark; without it the time fields would be
    // read at the older offsets.
    r[pcboard::kLayoutMark] = ':';
    return r;
}

std::string pcboard_field(std::string_view bytes, std::string_view field) {
    using namespace pcboard;
    // Checked before any field is read, since the reads below index the record without checks of
    // their own.
    if (bytes.size() < kRecordBytes) return "";
    const bool older_layout = bytes[kLayoutMark] != ':';
    // Only the lowest bit of the first character counts: '-' is 0x2D, odd, so "-1" reads as set,
    // while the blank of " 0" is 0x20, even, and reads as clear.
    const auto flag = [&](size_t at) { return (static_cast<uint8_t>(bytes[at]) & 1) ? std::string("-1") : std::string("0"); };
    if (field == "display") return flag(common::kDisplay);
    if (field == "printer") return flag(common::kPrinter);
    if (field == "page_bell") return flag(common::kPageBell);
    if (field == "caller_alarm") return flag(common::kCallAlarm);
    if (field == "sysop_next") return std::string(1, bytes[common::kSysopNext]);
    if (field == "time_credit")
        return std::to_string(word_at(bytes, older_layout ? older::kTimeCredit : newer::kTimeCredit));
    if (field == "time_added") return std::to_string(word_at(bytes, older_layout ? older::kTimeAdded : newer::kTimeAdded));
    // Read only from the newer layout; for an older record the name falls through to the empty
    // answer.
    if (field == "minutes_left" && !older_layout) return std::to_string(word_at(bytes, newer::kMinutesLeft));
    return "";
}

std::string dropfile_line(std::string_view bytes, int n) {
    size_t at = 0;
    for (int i = 1; i < n; ++i) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) return "";
        at = end + 1;
    }
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string line(bytes.substr(at, end - at));
    // Removes one CR at most, so files with LF or CR LF line ends give the same text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace doorkit_test
