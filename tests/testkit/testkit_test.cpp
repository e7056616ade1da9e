// The testing kit on real doors: the example door passes its own tests, a
// door with each known fault fails them and says what differed, and a call
// plays its steps at their moments on the simulated clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "testkit/doorkit_test.h"

using namespace std::chrono_literals;
using doorkit_test::Call;
using doorkit_test::Result;

namespace {

// The names of the tests that failed, and every report.
struct Outcomes {
    std::set<std::string> failed;
    std::string reports;
};

Outcomes run_script(const std::string& script, const std::string& door, const std::string& files = "") {
    doorkit_test::ScriptOptions options;
    options.door = door;
    options.files_dir = files;
    Outcomes run;
    for (const auto& o : doorkit_test::run_script(script, options)) {
        if (!o.passed) run.failed.insert(o.name);
        run.reports += (o.passed ? "PASS " : "FAIL ") + o.name + "\n" + o.report;
    }
    return run;
}

Call sample_door(int minutes = 30) {
    doorkit_test::Caller caller;
    caller.minutes = minutes;
    Call call(SAMPLEDOOR_BINARY);
    call.copy("SAMPLE.TXT", EXAMPLES_DIR "/SAMPLE.TXT").dropfile("DOOR.SYS", doorkit_test::door_sys(caller));
    return call;
}

TEST(TestKit, TheExampleDoorPassesItsOwnTests) {
    const Outcomes run = run_script(EXAMPLES_DIR "/door/tests/calls.dtest", MYDOOR_BINARY, EXAMPLES_DIR "/door");
    EXPECT_TRUE(run.failed.empty()) << run.reports;
    EXPECT_NE(run.reports.find("PASS a hang-up mid-screen"), std::string::npos) << run.reports;
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The author's guide shows the script as it is, indented by four.
TEST(TestKit, TheWorkedExampleOfTheAuthorsGuideHoldsForTheSampleDoor) {
    const std::string script = file_text(TESTKIT_DIR "/sample_door.dtest");
    std::istringstream guide(file_text(AUTHORS_GUIDE_PATH));
    std::string line, shown;
    bool in = false;
    while (std::getline(guide, line)) {
        if (line == "    # The sample door's name prompt, its time limit and a caller who hangs up.") in = true;
        if (!in) continue;
        if (!line.empty() && line.rfind("    ", 0) != 0) break;
        shown += (line.empty() ? "" : line.substr(4)) + "\n";
    }
    while (shown.size() > 1 && shown[shown.size() - 2] == '\n') shown.pop_back();
    EXPECT_EQ(shown, script);
    const Outcomes run = run_script(TESTKIT_DIR "/sample_door.dtest", SAMPLEDOOR_BINARY, EXAMPLES_DIR);
    EXPECT_TRUE(run.failed.empty()) << run.reports;
}

// Each fault fails the tests it breaks, and only those, with a message that
// says what was expected and what the door did instead.
TEST(TestKit, ADoorWithAKnownFaultFailsSayingWhatDiffered) {
    struct Case {
        const char* fault;  // FAULT for the door; "" for none
        std::set<std::string> failing;
        std::vector<std::string> said;  // in the reports
    };
    const Case cases[] = {
        {"", {}, {}},
        {"greeting",
         {"greeting"},
         {"faulty.dtest:6: screen row 2 is \"Hello, JOHN!\"",
          "the caller's screen row 2 should be \"Hello, JOHN!\", but it is \"Howdy, JOHN!\"", "   2 |Howdy, JOHN!"}},
        {"hangup",
         {"hang-up at the prompt"},
         {"the door should end within 1 s of hangup (step 3), but it was still running then and was killed",
          "the door should end with exit code 0, but it ended with 137 (killed by signal 9)",
          "the call log should hold \"carrier lost\""}},
        {"dropfile",
         {"the drop file written back", "greeting", "hang-up at the prompt"},
         {"faulty.dtest:23: dropfile time_credit is 10",
          "the drop file's time_credit should be \"10\", but it is \"0\"",
          "the caller's screen should show \"Returning to system, Please wait...\", but it shows:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.fault ? c.fault : "no fault");
        setenv("FAULT", c.fault, 1);
        const Outcomes run = run_script(TESTKIT_DIR "/faulty.dtest", FAULTY_DOOR_BINARY);
        unsetenv("FAULT");
        EXPECT_EQ(run.failed, c.failing) << run.reports;
        for (const std::string& s : c.said) EXPECT_NE(run.reports.find(s), std::string::npos) << s << " in\n" << run.reports;
    }
}

TEST(TestKit, StepsComeWhenTheirTextDoesAndTheScreenIsSeenAsItWasThen) {
    Call call = sample_door();
    call.expect("Your name? ").wait(2min).send("ann\r").expect("Hello, ANN").key("F8").ends_within(1s);
    const Result r = call.run();
    EXPECT_TRUE(r.verdict()) << r.verdict();
    EXPECT_EQ(r.exit_code(), 0);
    // The prompt's moment shows no greeting; the end shows the sysop's return.
    const doorkit_test::Screen at_prompt = r.screen_when("Your name? ");
    EXPECT_TRUE(doorkit_test::lacks(at_prompt, "Hello")) << doorkit_test::lacks(at_prompt, "Hello");
    EXPECT_TRUE(doorkit_test::row_is(at_prompt, 2, "Your name?")) << doorkit_test::row_is(at_prompt, 2, "Your name?");
    EXPECT_TRUE(doorkit_test::shows(r.caller_screen(), "Sysop has requested your return to the board..."))
        << r.caller_screen().printed();
    // Two minutes of the caller thinking, on the simulated clock.
    EXPECT_NE(r.call_log().find("10:02:00 SAMPLEDOOR 1.0 node 1: sysop exit"), std::string::npos) << r.call_log();
    // The sysop's screen with its status rows: the caller's name.
    EXPECT_TRUE(doorkit_test::row_shows(r.local_screen(), 24, "JOHN Q SMITH", "the local screen"))
        << r.local_screen().printed();
}

TEST(TestKit, AnExpectedTextThatNeverComesFailsTheCallWithTheScreenAsItWas) {
    Call call = sample_door();
    call.expect("Your password? ").send("secret\r");
    const Result r = call.run();
    ASSERT_FALSE(r.verdict());
    const std::string said = r.verdict().message;
    EXPECT_NE(said.find("the caller never saw \"Your password? \" (step 1)"), std::string::npos) << said;
    EXPECT_NE(said.find("   2 |Your name?"), std::string::npos) << said;
    // The door was left to its own keyboard time-out, five minutes later.
    EXPECT_NE(r.caller_text().find("Keyboard Timeout"), std::string::npos) << r.caller_text();
}

TEST(TestKit, TheBoardKillsADoorThatOutstaysItsGraceAndTheLimitEndsAnyCall) {
    // The faulty door goes on after the board's SIGTERM, as after a
    // hang-up: the board's SIGKILL after the grace ends it.
    setenv("FAULT", "hangup", 1);
    doorkit_test::Caller caller;
    Call call(FAULTY_DOOR_BINARY);
    call.dropfile("PCBOARD.SYS", doorkit_test::pcboard_sys(caller)).expect("Press Q").sigterm_grace(5s);
    const Result r = call.run();
    unsetenv("FAULT");
    EXPECT_EQ(r.exit_code(), 128 + 9);
    ASSERT_FALSE(r.verdict());
    EXPECT_NE(r.verdict().message.find("did not end within the 5 s after SIGTERM (step 2) and was killed by SIGKILL"),
              std::string::npos)
        << r.verdict();
    // A call that nobody ends is stopped at the test's limit.
    Call idle = sample_door();
    idle.limit(2min).expect("Your name? ");
    const Result stopped = idle.run();
    EXPECT_NE(stopped.verdict().message.find("still going on after 2 min of simulated time"), std::string::npos)
        << stopped.verdict();
}

// doorkit-test itself: its closing line and exit code.
TEST(TestKit, TheProgramSaysWhatPassedAndFailedAndEndsWithOneOnAFailure) {
    const std::string command = std::string("FAULT=greeting ") + DOORKIT_TEST_BINARY + " --door=" FAULTY_DOOR_BINARY
                                " " TESTKIT_DIR "/faulty.dtest > testkit_program.out 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string out;
    if (FILE* f = std::fopen("testkit_program.out", "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    std::remove("testkit_program.out");
    EXPECT_NE(out.find("FAIL " TESTKIT_DIR "/faulty.dtest: greeting\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n2 passed, 1 failed\n"), std::string::npos) << out;
}

}  // namespace
