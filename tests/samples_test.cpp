// The sample drop files of examples/, run as the README tries them: the
// remote ones are calls the caller sees, the local one a call nobody needs
// a line for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using fixtures::read_available;
using fixtures::SocketPair;
using scenario::run_binary;
using scenario::Scenario;

namespace {

std::string example(const std::string& name) {
    std::ifstream f(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Samples, EachSampleDropFileIsTheCallItSaysItIs) {
    struct Case {
        const char* sample;  // under examples/
        const char* name;    // as the door is given it
        bool remote;
    };
    const Case cases[] = {{"DOOR.SYS", "DOOR.SYS", false},
                          {"remote/DOOR.SYS", "DOOR.SYS", true},
                          {"remote/PCBOARD.SYS", "PCBOARD.SYS", true},
                          {"remote/DOOR32.SYS", "DOOR32.SYS", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string dropfile = example(c.sample);
        ASSERT_FALSE(dropfile.empty());
        SocketPair line;
        Scenario s;
        s.files[c.name] = dropfile;
        s.files["BBS.PEL"] = example("BBS.PEL");
        s.files["BBSG.PEL"] = example("BBSG.PEL");
        s.args = {"--line=stdio", c.name};
        s.stdin_fd = s.stdout_fd = line.door;
        const auto o = run_binary(s);
        EXPECT_EQ(o.exit_code, 0) << o.log << o.screen_text();
        EXPECT_NE(o.screen_text().find("Now - on to the Door...Please Wait"), std::string::npos) << o.screen_text();
        const std::string caller = read_available(line.caller);
        EXPECT_EQ(caller.find("Now - on to the Door...Please Wait") != std::string::npos, c.remote) << caller;
        EXPECT_EQ(caller.find(example("BBSG.PEL").substr(0, 40)) != std::string::npos, c.remote);
    }
}
