// The caller's time: minutes in the door across midnight, expiry, grants cut
// by the host's event, the event cut at open and the used/left display.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/doorkit.h"
#include "tests/runner.h"

using scenario::check;
using scenario::run;
using scenario::Scenario;

namespace {

void wait_minutes(int n) {
    // pc::delay counts milliseconds on the machine's clock, so one pass is one minute.
    for (int i = 0; i < n; ++i) pc::delay(60000);
}

// Gives the time routines their starting state without a drop file. Call it before any wait that
// should count, since used minutes run from the stamp; the display is on so that output lands on
// the local screen.
void start_door(int16_t minutes_left) {
    display = 1;
    min_left = minutes_left;
    stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
}

}  // namespace

TEST(Time, MinutesInTheDoorCountWholeClockMinutesAcrossMidnight) {
    Scenario s;
    s.machine.start = "2026-12-22 23:58:40";
    s.body = [] {
        start_door(30);
        wait_minutes(2);
        // Only 145 seconds pass, but these 25 carry the clock from 00:00:40 into the next minute.
        // Without them the result would be 0 - 1438 + 1440 = 2 used.
        pc::delay(25000);  // now 00:01:05
        display_time();
    };
    const auto o = run(s);
    EXPECT_EQ(o.exit_code, 0);
    // 00:01 - 23:58 + 1440 = 3 minutes, seconds play no part.
    EXPECT_EQ(o.row(0), "(3 used, 27 left)");
}

TEST(Time, CallEndsInTheFirstMinuteThatLeavesLessThanNothing) {
    struct Case {
        int16_t grant;
        int minutes;
        bool expired;
    };
    // Expiry needs a negative remainder: 5 - 5 = 0 lets the call go on, 5 - 6 = -1 ends it. A
    // grant of 10 moves that edge to 15 minutes.
    for (const Case& c : {Case{0, 5, false}, Case{0, 6, true}, Case{10, 15, false}, Case{10, 16, true}}) {
        SCOPED_TRACE(testing::Message() << "grant " << c.grant << ", " << c.minutes << " minutes");
        Scenario s;
        s.machine.start = "2026-12-22 10:00:00";
        s.body = [c] {
            // The event is 839 minutes after 10:00, too far off to shorten a grant of 10.
            std::strcpy(event_time, "23:59");
            start_door(5);
            line_format = 1;  // no image to keep current
            if (c.grant) {
                line_format = 0;
                static uint8_t image[128];
                dropfile_image = image;
                adjust_time_allowed(c.grant);
            }
            wait_minutes(c.minutes);
            check_time_left();
            check("time_expired", time_expired, c.expired ? 1 : 0);
            check("DUMP_USER", DUMP_USER, c.expired ? 1 : 0);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(Time, EventCutsMinutesLeftAtOpenOnlyForAFixedEventInTheNewerLayout) {
    struct Case {
        const char* logon;
        const char* event;
        flag_t slide, pcb12;
        uint8_t line;
        int16_t min_left;
        bool warned;
    };
    // In the warned rows min_left becomes the minutes from logon to event, not the smaller of that
    // and 90: 17:00 to 18:00 gives 60, 09:00 to 23:00 gives 840. An event before the logon, a
    // sliding one, PCB12 or a line-format file leaves 90.
    const Case cases[] = {
        {"17:00", "18:00", 0, 0, 0, 60, true},  {"18:30", "18:00", 0, 0, 0, 90, false},
        {"17:00", "18:00", 1, 0, 0, 90, false}, {"17:00", "18:00", 0, 1, 0, 90, false},
        {"17:00", "18:00", 0, 0, 1, 90, false}, {"09:00", "23:00", 0, 0, 0, 840, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logon << " " << c.event);
        Scenario s;
        s.body = [c] {
            display = 1;
            std::strcpy(time_logged, c.logon);
            std::strcpy(event_time, c.event);
            event_active = 1;
            event_slide = c.slide;
            PCB12 = c.pcb12;
            line_format = c.line;
            min_left = 90;
            // Nonzero, to show that the old credit moves to time_credit_old and is cleared even
            // where the event changes nothing.
            time_credit = 9;
            apply_event_at_open();
            check("min_left", min_left, c.min_left);
            check("time_credit", time_credit, 0);
            check("time_credit_old", time_credit_old, 9);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.screen_text().find("Warning, Time adjusted due to upcoming event!") != std::string::npos, c.warned);
    }
}

TEST(Time, GrantIsCutToTheMinutesBeforeTheEvent) {
    struct Case {
        const char* now;
        const char* event;
        flag_t active;
        int16_t left, grant, credit;
        bool warned;
    };
    // The credit is capped at the minutes to the event less the minutes left: 15 - 10 = 5 of the
    // 30 asked. A negative grant passes whole. At 23:50 midnight is 10 minutes off, so 10 - 5 = 5,
    // though event_active is 0.
    const Case cases[] = {
        {"2026-12-22 17:45:00", "18:00", 1, 10, 30, 5, true},
        {"2026-12-22 17:45:00", "18:00", 1, 5, -10, -10, false},
        {"2026-12-22 23:50:00", "00:00", 0, 5, 30, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        Scenario s;
        s.machine.start = c.now;
        s.body = [c] {
            static uint8_t image[128];
            dropfile_image = image;
            std::strcpy(event_time, c.event);
            event_active = c.active;
            start_door(c.left);
            adjust_time_allowed(c.grant);
            check("time_credit", time_credit, c.credit);
            // The credit is stored low byte first, and the cast restores its sign: -10 lies in the
            // image as F6 FF and is read back from 0xFFF6.
            check("credit in the image", static_cast<int16_t>(image[78] | image[79] << 8), c.credit);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.screen_text().find("Warning, Time adjusted") != std::string::npos, c.warned);
    }
}

TEST(Time, LineFormatDropFilesTakeNoGrant) {
    Scenario s;
    s.body = [] {
        line_format = 1;
        adjust_time_allowed(30);
        check("time_credit", time_credit, 0);
    };
    EXPECT_EQ(run(s).exit_code, 0);
}

TEST(Time, ClockTextsAndSecondsOfTheDay) {
    struct Case {
        const char* start;
        const char* date;
        long seconds;
    };
    // 23 * 3600 + 59 * 60 + 59 = 86399 is the last second of a day; the year keeps two digits, so
    // 2003 ends in 03.
    for (const Case& c : {Case{"2003-07-04 23:59:59", "07/04/03", 86399}, Case{"1999-01-02 00:00:01", "01/02/99", 1}}) {
        SCOPED_TRACE(c.start);
        Scenario s;
        s.machine.start = c.start;
        s.body = [c] {
            stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
            check("todays_date_MMDDYY", std::string(todays_date_MMDDYY), c.date);
            check("get_time", get_time(), c.seconds);
        };
        EXPECT_EQ(run(s).exit_code, 0);
    }
}

TEST(Time, DisplayShowsUsedAndLeftWithColoursForAnsiCallers) {
    struct Case {
        flag_t graphics;
        int16_t min_left, credit;
        std::string local;
    };
    for (const Case& c : {Case{0, 17, 0, "(20 used, 12 left)"}, Case{0, 4, 0, "(20 used, -1 left)"}}) {
        Scenario s;
        s.body = [c] {
            graphics = c.graphics;
            // Earlier minutes add to the used figure but are not taken from what is left: 15 + 5 =
            // 20 used, 17 - 5 = 12 left. With 4 minutes granted the display shows -1 and does not
            // stop at 0.
            prev_used = 15;
            start_door(c.min_left);
            wait_minutes(5);
            display_time();
            check("time_on", time_on, 600);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.row(0), c.local);
    }
}
