// The scenario runner's checks: a check that does not hold in the child is
// a failure of the test, at the check's line, with both values; a child
// that ends with another exit code than its scenario names is one at the
// line of the run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/runner.h"

using scenario::check;
using scenario::run;
using scenario::Scenario;

namespace {

// Outcome of one nested run, with the failures copied out of gtest's array so that a test can
// examine them once interception has ended.
struct Reported {
    std::vector<testing::TestPartResult> failures;
    int exit_code = -1;
};

// Runs `s` and catches what it reported instead of failing this test.
Reported run_quietly(const Scenario& s, std::source_location where = std::source_location::current()) {
    Reported r;
    testing::TestPartResultArray results;
    {
        // Interception lasts as long as this object, hence the inner braces: past them, the
        // EXPECTs of the calling test report normally again. Only failures raised on this thread
        // are caught.
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // Passing `where` on puts an exit code failure at the line that called run_quietly, not at
        // this one.
        r.exit_code = run(s, where).exit_code;
    }
    for (int i = 0; i < results.size(); ++i) r.failures.push_back(results.GetTestPartResult(i));
    return r;
}

}  // namespace

TEST(Runner, ChecksThatFailInTheChildAreReportedAtTheirLineWithBothValues) {
    struct Case {
        const char* name;
        // Taken from __LINE__ in the table, so all the checks of a case must stay on that one
        // line; the last case adds 1 because its body starts a line lower.
        int line;  // of the failing checks
        std::function<void()> body;
        size_t failures;
        int exit_code;
    };
    // In the first case 0xC4 differs from 0x04 and 'a' from 'b', while 1u equals 1 by value
    // despite the types: three checks, two failures.
    const Case cases[] = {
        {"the body returns", __LINE__, [] { check("iir", 0xC4, 0x04), check("holds", 1u, 1), check("b", 'a', 'b'); },
         2, 0},
        {"the child dies afterwards", __LINE__, [] { check("lsr", 0x60, 0x20), std::abort(); }, 1, 128 + SIGABRT},
        {"in an exit hook", __LINE__, [] { pc::machine().add_exit_hook([] { check("at exit", 3, 4); }); }, 1, 0},
        {"C strings compare as text", __LINE__ + 1,
         [] { static char ab[] = "ab", ac[] = "ac"; check("same", ab, "ab"), check("other", ac, "ab"); }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.body = c.body;
        // Naming the code the child really ends with keeps the exit code from adding a failure, so
        // the count covers the checks alone.
        s.expected_exit = c.exit_code;
        const Reported r = run_quietly(s);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.failures.size(), c.failures);
        for (const auto& f : r.failures) {
            EXPECT_TRUE(f.nonfatally_failed());
            EXPECT_STREQ(f.file_name(), __FILE__);
            EXPECT_EQ(f.line_number(), c.line);
        }
    }
}

TEST(Runner, AFailureNamesWhatWasCheckedAndShowsBothValues) {
    Scenario s;
    s.body = [] {
        // uint8_t counts as a number, not a character; 193 is above 9 and so gains its hex form,
        // while 1 stays bare.
        check("iir after the write", uint8_t{0xC1}, 0x01);
        check("caller", std::string("ab\r\n"), std::string("ab"));
    };
    const Reported r = run_quietly(s);
    ASSERT_EQ(r.failures.size(), 2u);
    EXPECT_EQ(std::string(r.failures[0].message()), "Failed\niir after the write\n  actual: 193 (0xC1)\nexpected: 1");
    EXPECT_EQ(std::string(r.failures[1].message()), "Failed\ncaller\n  actual: \"ab\\r\\n\"\nexpected: \"ab\"");
}

TEST(Runner, AChildThatEndsOtherwiseThanItsScenarioNamesFailsAtTheRun) {
    struct Case {
        const char* name;
        std::function<void()> body;
        int expected_exit;
        int exit_code;
    };
    // Here no check fails and the two codes differ in each case, so the single failure must come
    // from the exit code.
    const Case cases[] = {
        {"dies after its checks held", [] { check("held", 1, 1), std::abort(); }, 0, 128 + SIGABRT},
        {"ends with a code of its own", [] { pc::exit_process(3); }, 0, 3},
        {"ends well where a failure was named", [] {}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.body = c.body;
        s.expected_exit = c.expected_exit;
        // Must stay directly above the run_quietly call, whose line it computes.
        const int line = __LINE__ + 1;
        const Reported r = run_quietly(s);
        EXPECT_EQ(r.exit_code, c.exit_code);
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_STREQ(r.failures[0].file_name(), __FILE__);
        EXPECT_EQ(r.failures[0].line_number(), line);
        const std::string message = r.failures[0].message();
        // The codes are matched in plain decimal: 134 followed by a hex form would not be found.
        EXPECT_NE(message.find("the child's exit code\n  actual: " + std::to_string(c.exit_code) +
                               "\nexpected: " + std::to_string(c.expected_exit)),
                  std::string::npos)
            << message;
    }
}
