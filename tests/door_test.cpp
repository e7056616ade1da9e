// Opening and closing the door: the logoff message chosen from the run-state
// flags, and the failures at open.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/doorkit.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/runner.h"

using scenario::run;
using scenario::Scenario;

namespace {

// One blank argument shared by the tests here, given to open_door wherever a test has no path or
// port to pass.
char empty[] = "";

}  // namespace

// Each row runs a door of its own, sets the flags by hand between open_door and close_door, and
// then compares three results: the message on the screen, the line on standard error and the
// reasons in the call log.
TEST(CloseDoor, LogoffMessageFollowsTheFlagsInPrecedence) {
    struct Case {
        const char* name;
        flag_t sysop, timeout, expired, carrier, dump;
        uint8_t app_option;
        // Value given to display just before the close; the carrier row sets 0 and still expects
        // its text on the screen.
        flag_t display_before;
        std::string text;
        std::string to_host;  // standard error: a reason that cut the call short
        std::string events;   // what the call log says of the reasons, in order
    };
    // Rows that test precedence leave the weaker flags set, so a wrong order shows up as the wrong
    // text. With sysop and timeout both 1, only the timeout message may appear, yet the log must
    // name both reasons. Log order is not precedence: time expired wins over keyboard timeout but
    // is logged after it.
    const Case cases[] = {
        {"none", 0, 0, 0, 0, 0, 0, 1, "Returning to system, Please wait...", "", ""},
        {"application option", 0, 0, 0, 0, 0, 3, 1, "Sysop has requested your return to the board...",
         "Sysop has requested your return to the board...\n", ""},
        {"option past the table", 0, 0, 0, 0, 0, 9, 1, "Returning to system, Please wait...", "", ""},
        {"sysop exit", 1, 0, 0, 0, 0, 0, 1, "Sysop has requested your return to the board...",
         "Sysop has requested your return to the board...\n", "sysop exit\n"},
        {"timeout over sysop", 1, 1, 0, 0, 0, 0, 1, "Automatic disconnect, Keyboard Timeout!",
         "Automatic disconnect, Keyboard Timeout!\n", "keyboard timeout\nsysop exit\n"},
        {"expired over timeout", 0, 1, 1, 0, 0, 0, 1, " Returning to system, time Expired!",
         "Returning to system, time Expired!\n", "keyboard timeout\ntime expired\n"},
        {"carrier over all, shown with display off", 1, 1, 1, 1, 1, 0, 0, "CARRIER LOST!!", "CARRIER LOST!!\n",
         "carrier lost\nkeyboard timeout\ntime expired\nsysop exit\n"},
        {"drop without a reason", 0, 0, 0, 0, 1, 0, 1, "Returning to system, Please wait...", "", ""},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM0:");
        s.body = [c] {
            // Set before open_door so that the log already has its start line, which the parsing
            // below skips.
            setenv("DOORKIT_LOG", "call.log", 1);
            open_door(fixtures::path("DOOR.SYS"), empty, empty);
            sysop_exit_door = c.sysop;
            timed_out = c.timeout;
            time_expired = c.expired;
            carrier_lost = c.carrier;
            DUMP_USER = c.dump;
            option = c.app_option;
            display = c.display_before;
            close_door();
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.name;
        EXPECT_NE(o.screen_text().find(c.text), std::string::npos) << c.name << "\n" << o.screen_text();
        // Compared whole, unlike the screen text, so a row with an empty to_host also proves that
        // nothing was written to standard error.
        EXPECT_EQ(o.log, c.to_host) << c.name;
        // The log's lines after the start, each without its time, door and node.
        std::string events;
        const std::string log = o.files.at("call.log");
        for (size_t at = log.find('\n') + 1; at < log.size();) {
            const size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end - at);
            // Cuts at the first colon followed by a space, so a line ending in ": sysop exit" adds
            // just "sysop exit" and a newline.
            events += line.substr(line.find(": ") + 2) + "\n";
            at = end + 1;
        }
        EXPECT_EQ(events, c.events) << c.name << "\n" << log;
    }
}

// Text put on the screen before the close serves as the marker: it must be gone when DUMP_USER is
// 0 and still there when it is 1.
TEST(CloseDoor, PcboardCallClearsTheScreenUnlessTheCallerIsBeingDropped) {
    for (const flag_t dump : {flag_t{0}, flag_t{1}}) {
        Scenario s;
        auto record = fixtures::pcboard_newer();
        record.put(18, "Local").put(125, "0");
        s.files["PCBOARD.SYS"] = record.bytes;
        s.body = [dump] {
            open_door(fixtures::path("PCBOARD.SYS"), empty, empty);
            local_puts("WRITTEN BEFORE CLOSE");
            DUMP_USER = dump;
            close_door();
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        // Compares two truths, so one line covers both runs: the marker is found exactly when dump
        // is 1.
        EXPECT_EQ(o.screen_text().find("WRITTEN BEFORE CLOSE") != std::string::npos, dump == 1) << o.screen_text();
        EXPECT_NE(o.screen_text().find("Returning to system, Please wait..."), std::string::npos);
        EXPECT_EQ(o.files.at("PCBOARD.SYS"), record.bytes);  // credit 9 goes back as read
    }
}

// All three files lose their write permission before the door opens, so an open that asks for
// write access would be refused by an ordinary account's permissions.
TEST(OpenDoor, FilesTheDoorOnlyReadsNeedOnlyBeReadable) {
    Scenario s;
    auto lines = fixtures::door_sys_lines();
    lines[0] = "COM0:";
    lines[25] = "1";
    s.files["DOOR.SYS"] = fixtures::crlf(lines);
    fixtures::Record users(400);
    users.put(0, "JOHN SMITH");
    s.files["USERS"] = users.bytes;
    s.files["SCREEN.ANS"] = "READ-ONLY SCREEN\r\n";
    s.body = [] {
        // Done inside the body, ahead of open_door, because the files have to exist before their
        // permissions can change.
        for (const char* name : {"DOOR.SYS", "USERS", "SCREEN.ANS"}) fixtures::make_read_only(name);
        static char users_path[] = "USERS";
        USERSFILE = 1;
        open_door(fixtures::path("DOOR.SYS"), users_path, empty);
        display_file("SCREEN.ANS");
        close_door();
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    // An empty log shows that the door did not complain about the files, even if it went on to
    // exit with 0.
    EXPECT_EQ(o.log, "");
    EXPECT_NE(o.screen_text().find("READ-ONLY SCREEN"), std::string::npos) << o.screen_text();
}

TEST(OpenDoor, AMalformedPortArgumentEndsTheDoorAndReachesTheHost) {
    Scenario s;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
    // The run is meant to end with status 1, from inside open_door.
    s.expected_exit = 1;
    s.body = [] {
        // Lacks the last part of the form in the usage message, PORT:03F8:4, and has three digits
        // where that has four.
        static char bad_port[] = "PORT:3F8";
        open_door(fixtures::path("DOOR.SYS"), empty, bad_port);
        // Compares true with false, so it fails whenever it is reached, which happens only if
        // open_door returns.
        scenario::check("open_door returned", true, false);
    };
    const auto o = run(s);
    EXPECT_NE(o.screen_text().find("Error in \"PORT\" usage: PORT:03F8:4"), std::string::npos) << o.screen_text();
    EXPECT_EQ(o.log, "Error in \"PORT\" usage: PORT:03F8:4\n");
}
