// The front end's own sequence, run through its main() on the simulated machine.
#include <gtest/gtest.h>

#include "kit/doorkit.h"
#include "tests/runner.h"

int pelmorax_main(int argc, char** argv);

using scenario::report;
using scenario::run;
using scenario::Scenario;

namespace {

std::string door_sys(const std::string& com, const std::string& graphics, int page_len) {
    std::vector<std::string> lines = {com, "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "JOHN Q SAMPLE",
                                      "SPRINGFIELD, IL", "217-555-0100", "217-555-0199", "SECRET", "100", "42",
                                      "12-21-26", "3600", "60", graphics, std::to_string(page_len), "N", "1,2,3",
                                      "1", "12-31-27", "7", "Z", "12", "34", "0", "1024"};
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

void run_front_end() {
    pc::machine().add_exit_hook([] { report("page_length", page_length); });
    static char arg0[] = "pelmorax";
    static char arg1[] = "door.sys";
    char* argv[] = {arg0, arg1, nullptr};
    pelmorax_main(2, argv);
}

}  // namespace

TEST(FrontEnd, ShowsTheAdvertForTheCallersTerminalAndRestoresThePageLength) {
    struct Case {
        std::string graphics;
        std::string shown;
    };
    for (const Case& c : {Case{"GR", "ANSI ADVERT"}, Case{"NG", "PLAIN ADVERT"}}) {
        Scenario s;
        s.files["door.sys"] = door_sys("COM0:", c.graphics, 17);
        s.files["BBSG.PEL"] = "ANSI ADVERT\r\n";
        s.files["BBS.PEL"] = "PLAIN ADVERT\r\n";
        s.body = run_front_end;
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0) << c.graphics;
        EXPECT_NE(o.screen_text().find(c.shown), std::string::npos) << o.screen_text();
        EXPECT_EQ(o.number("page_length"), 17);
        EXPECT_NE(o.screen_text().find("Now - on to the Door...Please Wait"), std::string::npos) << o.screen_text();
    }
}
