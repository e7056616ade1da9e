// The caller's USERS record: both layouts' offsets, the record positions, and
// the four failures, each of which ends the door with exit code 1.
#include <gtest/gtest.h>

#include "kit/doorkit.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/runner.h"

using fixtures::Expect;
using fixtures::expect_fields;
using fixtures::Record;
using scenario::Observed;
using scenario::run;
using scenario::Scenario;

namespace {

// Plants known values at fixed offsets in USERS records, has the kit read one record, and compares
// the fields it reports. Each of the two builders writes one layout; read_record chooses record
// and layout through the globals user_record and PCB12, which have to be set before the reader is
// called, and runs it inside a scenario. The failure and CALLINFO.BBS tests go through open_door
// instead, where the outcome shows in the exit code, the screen and the log.
Record newer_user(const std::string& name) {
    Record r(400);
    r.put(0, name).put(25, "SPRINGFIELD").put(49, "SECRET").put(61, "217-555-0199").put(74, "217-555-0100");
    r.put(87, "881224").put(93, "21:30").put(98, "Y").put(99, "Z").put(100, "Q").put(101, "881201");
    // Both words at 111 and 113 are negative as signed 16-bit numbers: they must come back as -1
    // and -32768, not as 65535 and 32768.
    r.byte(107, 110).word(108, 1234).byte(110, 24).word(111, 0xFFFF).word(113, 0x8000);
    r.put(115, "\x01\x02\x03\x04\x05\x06\x07\x08").put(123, "FIRST COMMENT").put(153, "SECOND COMMENT");
    // The three groups of five flag bytes differ from one another and from byte to byte, so a read
    // shifted by one byte or taken from the wrong group gives another string.
    r.word(183, 77).put(185, "991231").byte(191, 20).byte(192, 6).put(193, "\x01\x02\x04\x08\x10");
    r.put(198, "\x11\x12\x14\x18\x10").put(203, "\x21\x22\x24\x28\x20").put(208, "DLBYTES!").put(216, "ULBYTES!");
    // The message pointers take 161 bytes, 225 to 385. The E in the last one comes back only if
    // the copy runs to its full length.
    r.put(224, "N").put(225, std::string(160, '\x7F') + "E");
    return r;
}

// The date takes eight characters here, two more than in the newer layout, so the time, expert
// flag and protocol letter lie two bytes later: at 95, 100 and 101 instead of 93, 98 and 99.
Record older_user(const std::string& name) {
    Record r(256);
    r.put(0, name).put(25, "OLDTOWN").put(49, "OLDPASS").put(87, "12-24-88").put(95, "21:30").put(100, "N");
    r.put(101, "X");
    return r;
}

// Record numbers count from 1: record 3 starts at 2 * 400 = 800 in the newer layout and at 2 * 256
// = 512 in the older one. The length passed to the reader is 400 for both, whatever the distance
// between records.
Observed read_record(const std::string& file, int16_t record, flag_t older) {
    Scenario s;
    s.files["USERS"] = file;
    s.body = [record, older] {
        user_record = record;
        PCB12 = older;
        scenario::report("answer", read_users_record("USERS", 400, &user));
        fixtures::report_record();
    };
    Observed o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;  // a sanitizer report ends the child otherwise
    return o;
}

}  // namespace

TEST(UsersRecord, NewerLayoutOffsets) {
    const std::string file = newer_user("FIRST").bytes + newer_user("SECOND").bytes + newer_user("JOHN SMITH").bytes;
    const Observed o = read_record(file, 3, 0);
    expect_fields(o,
                  {
                      {"answer", "1"},
                      {"user.name", "JOHN SMITH"},         // 0, at 800
                      {"user.city", "SPRINGFIELD"},        // 25
                      {"user.password", "SECRET"},         // 49
                      {"user.data_phone", "217-555-0199 "},  // 61, blanks kept
                      {"user.home_phone", "217-555-0100 "},  // 74
                      {"user.last_date", "881224"},        // 87
                      {"user.last_time", "21:30"},         // 93
                      {"user.expert_flag", "Y"},           // 98
                      {"user.protocol_letter", "Z"}, {"protocol", "Z"},  // 99
                      {"user.scan_date", "881201"},        // 101
                      {"user.security", "110"},            // 107
                      {"user.times_on", "1234"},           // 108
                      {"user.page_len", "24"}, {"page_length", "24"},  // 110
                      {"user.uploads", "-1"},              // 111, sign-extended
                      {"user.downloads", "-32768"},        // 113
                      {"user.bytes_today", "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08"},  // 115
                      {"user.comment1", "FIRST COMMENT"},  // 123
                      {"user.comment2", "SECOND COMMENT"}, // 153
                      {"user.elapsed", "77"},              // 183
                      {"user.expire_date", "991231"},      // 185
                      {"user.expired_security", "20"},     // 191
                      {"user.last_conf", "6"},             // 192
                      {"user.conf_flags", "\\x01\\x02\\x04\\x08\\x10"},           // 193
                      {"user.expired_conf_flags", "\\x11\\x12\\x14\\x18\\x10"},   // 198
                      {"user.selected_conf_flags", "!\"$( "},                     // 203
                      {"user.total_dl_bytes", "DLBYTES!"},                        // 208
                      {"user.total_ul_bytes", "ULBYTES!"},                        // 216
                      {"user.delete_flag", "N"},                                  // 224
                      {"user.msg_pointers", fixtures::shown(std::string(160, '\x7F').c_str()) + "E"},  // 225
                  },
                  "record 3");
}

TEST(UsersRecord, OlderLayoutOffsetsAt256ByteRecords) {
    // Three records make 768 bytes, but a read from 512 ends at 512 + 400 = 912, so 144 more bytes
    // are needed.
    const std::string file = older_user("FIRST").bytes + older_user("SECOND").bytes + older_user("MARY JONES").bytes +
                             std::string(144, ' ');  // the 400 bytes read from record 3 run past it
    const Observed o = read_record(file, 3, 1);
    expect_fields(o,
                  {
                      {"answer", "1"},
                      {"user.name", "MARY JONES"},   // 0, at 512
                      {"user.city", "OLDTOWN"},      // 25
                      {"user.password", "OLDPASS"},  // 49
                      {"user.data_phone", std::string(13, ' ')},
                      {"user.last_date", "881224"},  // 87, MM-DD-YY
                      {"user.last_time", "21:30"},   // 95
                      {"user.expert_flag", "N"},     // 100
                      {"user.protocol_letter", "X"}, {"protocol", "X"},  // 101
                      {"user.scan_date", ""}, {"user.security", "0"}, {"page_length", "23"},  // not read
                  },
                  "older record 3");
}

TEST(UsersRecord, TrimmingTheSysopAndAShortLastRecord) {
    Record r = newer_user("JOHN SMITH" + std::string(15, ' '));
    // The city field, bytes 25 to 48, is all blanks. Trimming it must stop at a single blank and
    // not go on to an empty string.
    r.put(25, std::string(24, ' '));
    expect_fields(read_record(r.bytes, 1, 0), {{"user.name", "SYSOP"}, {"user.city", " "}}, "record 1");
    expect_fields(read_record(r.bytes, 1, 1), {{"user.name", "SYSOP"}}, "record 1, older");
    // A last record cut short by the host reads as far as it goes.
    const Observed o = read_record(r.bytes.substr(0, 120), 1, 0);
    // Bytes 0 to 119 include the page length at 110 but neither the first comment at 123 nor the
    // elapsed word at 183. Those two must read as empty and 0, and the answer is still 1.
    expect_fields(o, {{"answer", "1"}, {"page_length", "24"}, {"user.comment1", ""}, {"user.elapsed", "0"}},
                  "120 bytes");
}

TEST(UsersRecord, FailuresEndTheDoorWithCode1) {
    struct Case {
        const char* what;
        int record;
        bool users_file;
        std::vector<uint32_t> refuse;
        std::string shown;
        std::string reported = "";  // on standard error; empty: as shown
    };
    // Two records end at byte 800, just where record 3 would start. Its read gets no bytes at all,
    // which is an error, unlike the shortened record above.
    const std::string two_records = newer_user("A").bytes + newer_user("B").bytes;
    const Case cases[] = {
        {"no memory", 2, true, {400}, "Unable to allocate memory"},
        {"no USERS file", 2, false, {}, "Unable to open USERS file!", "Unable to open USERS file! (USERS: no such file)"},
        {"record 0", 0, true, {}, "Error finding USER record!"},
        {"a negative record", -5, true, {}, "Error finding USER record!"},
        {"past the end", 3, true, {}, "Error reading USERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto lines = fixtures::door_sys_lines();
        lines[0] = "COM0:";
        // The 26th line of DOOR.SYS carries the record number, so open_door takes it from there
        // and the test sets no global for it.
        lines[25] = std::to_string(c.record);
        Scenario s;
        s.files["DOOR.SYS"] = fixtures::crlf(lines);
        if (c.users_file) s.files["USERS"] = two_records;
        s.machine.fail_alloc_sizes = c.refuse;
        s.expected_exit = 1;
        s.body = [] {
            static char users_path[] = "USERS";
            static char no_text[] = "";
            USERSFILE = 1;
            open_door(fixtures::path("DOOR.SYS"), users_path, no_text);
            // Reached only if open_door returns, and then it fails on purpose, since true cannot
            // equal false.
            scenario::check("open_door came back", true, false);
        };
        const Observed o = run(s);
        EXPECT_EQ(o.row(0), c.shown) << c.what;
        EXPECT_EQ(o.log, (c.reported.empty() ? c.shown : c.reported) + "\n") << c.what;  // the host hears of it too
    }
}

TEST(UsersRecord, NotReadForCallinfo) {
    Scenario s;
    s.files["CALLINFO.BBS"] = fixtures::crlf(fixtures::callinfo_lines());
    s.body = [] {
        // No file of this name is given to the scenario. Trying to open it would end the door with
        // code 1, so an exit code of 0 shows that it was not tried.
        static char users_path[] = "NOSUCH";
        static char no_text[] = "";
        USERSFILE = 1;
        open_door(fixtures::path("CALLINFO.BBS"), users_path, no_text);
    };
    EXPECT_EQ(run(s).exit_code, 0);  // open_door came back
}
