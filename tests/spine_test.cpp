// The door's spine: exit codes and what the sysop sees when the door cannot open.
#include <gtest/gtest.h>

#include "tests/runner.h"

using scenario::run_binary;
using scenario::Scenario;

TEST(Spine, NoArgumentOrMissingFileEndsWithOpenFailure) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    for (const Case& c : {Case{{}, "ERROR: Unable to open:"}, Case{{"nosuch.sys"}, "ERROR: Unable to open: NOSUCH.SYS"}}) {
        Scenario s;
        s.args = c.args;
        s.expected_exit = 1;
        const auto o = run_binary(s);
        EXPECT_EQ(o.row(1), c.shown);
        EXPECT_EQ(o.bells, 1);
    }
}
