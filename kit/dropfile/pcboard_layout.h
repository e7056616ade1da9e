// The PCBOARD.SYS record: where each field lies in the newer layout (a ":" at
// byte 114) and in the older one. The reader, the time code and the close
// all take their offsets from here.
#pragma once

#include <cstdint>

namespace pcboard {

// Both layouts are read at these offsets; the image is never smaller.
constexpr uint16_t kRecordBytes = 128;
constexpr uint16_t kLayoutMark = 114;  // ":" in the newer layout

// The caller record number the host gives its sysop, in either layout and in
// the USERS file.
constexpr int16_t kSysopRecord = 1;

// Fields both layouts hold at the start of the record.
namespace common {
constexpr uint16_t kDisplay = 0, kPrinter = 2, kPageBell = 4, kCallAlarm = 6, kSysopNext = 8;
// The run of bytes that is never all blank in a record a host wrote.
constexpr uint16_t kBlankFirst = 9, kBlankCount = 20;
}  // namespace common

namespace newer {
constexpr uint16_t kErrorConnection = 9;
constexpr uint16_t kGraphics = 11;
constexpr uint16_t kNetChat = 12;
constexpr uint16_t kBpsOpen = 13;  // 5 characters
constexpr uint16_t kBaudRate = 18;  // 5 characters
constexpr uint16_t kUserRecord = 23;
constexpr uint16_t kFirstName = 25;  // 15 characters
constexpr uint16_t kPassword = 40;  // 12 characters
constexpr uint16_t kTimeOn = 52;
constexpr uint16_t kPrevUsed = 54;
constexpr uint16_t kTimeLogged = 56;  // 5 characters
constexpr uint16_t kTimeLimit = 61;
constexpr uint16_t kDloadLimit = 63;
constexpr uint16_t kCurrentConf = 65;
constexpr uint16_t kConfA = 66;  // 5 bytes
constexpr uint16_t kConfB = 71;  // 5 bytes
constexpr uint16_t kTimeAdded = 76;
constexpr uint16_t kTimeCredit = 78;
constexpr uint16_t kLanguage = 80;  // 4 characters
constexpr uint16_t kFullName = 84;  // 25 characters
constexpr uint16_t kMinutesLeft = 109;
constexpr uint16_t kNode = 111;
constexpr uint16_t kEventTime = 112;  // 5 characters
constexpr uint16_t kEventActive = 117;
constexpr uint16_t kEventSlide = 119;
constexpr uint16_t kMemMsg = 121;  // 4 bytes
constexpr uint16_t kPort = 125;
}  // namespace newer

namespace older {
constexpr uint16_t kBaudRate = 10;  // 4 characters
constexpr uint16_t kFullName = 14;  // 25 characters read
constexpr uint16_t kFirstName = 41;  // 15 characters
constexpr uint16_t kGraphics = 56;
constexpr uint16_t kPassword = 58;  // 12 characters
constexpr uint16_t kUserRecord = 70;
constexpr uint16_t kTimeOn = 72;  // MBF seconds
constexpr uint16_t kTimeLimit = 76;  // MBF seconds
constexpr uint16_t kTimeLogged = 84;  // 5 characters
constexpr uint16_t kCurrentConf = 89;
constexpr uint16_t kTimeAdded = 109;
constexpr uint16_t kTimeCredit = 119;
constexpr uint16_t kLanguage = 121;  // 4 characters
constexpr uint16_t kErrorConnection = 125;
constexpr uint16_t kNetChat = 127;
}  // namespace older

static_assert(newer::kPort < kRecordBytes && older::kNetChat < kRecordBytes);

}  // namespace pcboard
