// A door as its author writes it: ending by calling exit() instead of
// exit_process, and examples/door (which returns from main) built against
// the installed kit with CMake and with pkg-config, and with the kit's
// source tree as a subdirectory, then run on a caller's line; a door of
// formatted output built with the pkg-config line alone, the door of the
// calls for authors with either form of progname, and the compiler's words
// for a door's name that clashes with the kit's.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kit/doorkit.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/host_line.h"
#include "tests/runner.h"

using scenario::file_text;
using scenario::run;
using scenario::run_binary;
using scenario::Scenario;
using fixtures::read_available;
using fixtures::SocketPair;

namespace {

char empty[] = "";

TEST(EndOfDoor, ExitSendsTheCallerWhatExitProcessDoes) {
    // A slow line: when the door ends, the UART still holds bytes that have
    // not reached the caller.
    const auto door = [](void (*end)()) {
        Scenario s = fixtures::remote_call({.bps = 2400});
        s.expected_exit = 3;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", "GR");
        s.body = [end] {
            open_door(fixtures::path("DOOR.SYS"), empty, empty);
            color(14);
            s_puts("Hello, ");
            s_puts(firstname);
            newline();
            close_door();
            end();
        };
        return run(s);
    };
    const auto by_exit_process = door([] { pc::exit_process(3); });
    ASSERT_NE(by_exit_process.caller.find("Hello, JOHN"), std::string::npos) << by_exit_process.caller;
    ASSERT_NE(by_exit_process.caller.find("Returning to system, Please wait..."), std::string::npos);

    const auto by_exit = door([] { std::exit(3); });
    EXPECT_EQ(by_exit.caller, by_exit_process.caller);
    EXPECT_EQ(by_exit.screen_text(), by_exit_process.screen_text());
}

TEST(EndOfDoor, ADoorThatForgetsCloseDoorStillSendsTheCallerEverything) {
    // Far more than the UART holds is still queued in the kit when the door
    // ends on a slow line.
    const std::string text(1000, 'x');
    for (const bool by_exit : {false, true}) {
        SCOPED_TRACE(by_exit ? "exit()" : "exit_process");
        Scenario s = fixtures::remote_call({.bps = 2400});
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", "GR");
        s.body = [by_exit, &text] {
            open_door(fixtures::path("DOOR.SYS"), empty, empty);
            s_puts(text.c_str());
            s_puts("END");
            if (by_exit) std::exit(0);
            pc::exit_process(0);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_NE(o.caller.find(text + "END"), std::string::npos) << o.caller.size() << " bytes reached the caller";
    }
}

// --- examples/door against the installed kit --------------------------------

int shell(const std::string& command, const std::string& log) {
    return std::system((command + " >>'" + log + "' 2>&1").c_str());
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The start of a shell line that finds the kit installed under `prefix`
// with pkg-config.
std::string with_pkg_config(const std::string& prefix) {
    return "export PKG_CONFIG_PATH=" + quoted(prefix + "/" DOORKIT_LIBDIR "/pkgconfig") + " && ";
}

// The targets a build offers beyond the generator's own, as `help` lists them.
std::set<std::string> targets_of(const std::string& build_dir) {
    const std::string list = build_dir + "/targets";
    shell("{ " + quoted(CMAKE_BINARY) + " --build " + quoted(build_dir) + " --target help >" + quoted(list) + "; }",
          "/dev/null");
    const std::set<std::string> generator = {"all", "clean", "depend", "edit_cache", "rebuild_cache", "test"};
    std::set<std::string> targets;
    std::istringstream lines(file_text(list));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("... ", 0) != 0) continue;
        const std::string name = line.substr(4, line.find(' ', 4) - 4);
        if (name.find('.') == std::string::npos && !generator.contains(name)) targets.insert(name);
    }
    return targets;
}

TEST(InstalledKit, ExampleDoorBuildsWithCMakePkgConfigOrTheSourceTreeAndReachesTheCaller) {
    char tmpl[] = "/tmp/doorkit-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string work = tmpl;
    const std::string prefix = work + "/prefix";
    const std::string log = work + "/log";
    const std::string example = std::string(DOORKIT_SOURCE_DIR) + "/examples/door";
    const std::string cmake = quoted(CMAKE_BINARY);
    const std::string cxx = quoted(CXX_COMPILER);

    ASSERT_EQ(shell(cmake + " --install " + quoted(DOORKIT_BUILD_DIR) + " --prefix " + quoted(prefix), log), 0)
        << file_text(log);
    EXPECT_EQ(access((prefix + "/bin/pelmorax").c_str(), X_OK), 0);

    const std::string installed = work + "/installed";
    ASSERT_EQ(shell(cmake + " -S " + quoted(example) + " -B " + quoted(installed) + " -DCMAKE_PREFIX_PATH=" +
                        quoted(prefix) + " -DCMAKE_CXX_COMPILER=" + cxx + " && " + cmake + " --build " +
                        quoted(installed),
                    log),
              0)
        << file_text(log);

    // The one line of the README, on the compiler's own default standard.
    const std::string by_pkg_config = work + "/mydoor-pkg-config";
    ASSERT_EQ(shell(with_pkg_config(prefix) + cxx + " -o " + quoted(by_pkg_config) + " " + quoted(example + "/mydoor.cpp") +
                        " $(pkg-config --cflags --libs doorkit)",
                    log),
              0)
        << file_text(log);

    // The kit as a subdirectory of the door's build: the kit library alone,
    // under the kit's own names.
    const std::string vendored = work + "/vendored";
    ASSERT_EQ(shell(cmake + " -G 'Unix Makefiles' -S " + quoted(example) + " -B " + quoted(vendored) +
                        " -DDOORKIT_SOURCE=" + quoted(DOORKIT_SOURCE_DIR) + " -DCMAKE_CXX_COMPILER=" + cxx +
                        " && " + cmake + " --build " + quoted(vendored) + " -j4",
                    log),
              0)
        << file_text(log);
    // With the door's tests, the testing kit is built too.
    EXPECT_EQ(targets_of(vendored),
              (std::set<std::string>{"doorkit", "doorkit_platform", "doorkit_test", "doorkit-test", "mydoor"}));

    // The caller squares a 3 and leaves, typing at host times on the
    // simulated clock.
    const std::string typed = "1000:SEND=p,1500:SEND=3\r,2000:SEND=x,2500:SEND=q,3000:SEND=\r";
    struct Case {
        const char* graphics;  // the drop file's graphics line
        std::string expected;  // every byte the caller gets
    };
    const Case cases[] = {
        {"NG", "\r\nHello, JOHN! You have 60 minutes left.\r\n\r\nA PLAIN SCREEN\r\n"
               "\r\n(P)ick a number or (Q)uit? P\r\nYour number? (1-10) 3\r\n"
               "3 times 3 is 9. Press any key... \r\n"
               "\r\n(P)ick a number or (Q)uit? Q\r\nBack to the board? Enter=yes \r\n"
               "\r\nBack to the board..."},
        {"GR", "\r\n\x1b[1;33;40mHello, \x1b[1;37;40mJOHN\x1b[1;33;40m! You have 60 minutes left.\r\n"
               "\r\n\x1b[31mAN ANSI SCREEN\r\n"
               "\r\n\x1b[1;36;40m(P)ick a number or (Q)uit? P\r\n"
               "\x1b[1;33;40mYour number? \x1b[1;32;40m(1-10) \x1b[1;36;40m3\r\n"
               "\x1b[1;32;40m3 times 3 is 9.\x1b[0;37;40m Press any key... \r\n"
               "\r\n\x1b[1;36;40m(P)ick a number or (Q)uit? Q\r\n"
               "\x1b[1;33;40mBack to the board? \x1b[1;32;40mEnter=yes \x1b[1;36;40m\r\n"
               "\r\n\x1b[1;35;40mBack to the board..."},
    };
    for (const std::string& door : {installed + "/mydoor", by_pkg_config, vendored + "/mydoor"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(door + " for a caller with " + c.graphics);
            SocketPair line;
            Scenario s;
            s.program = door;
            s.files["DOOR.SYS"] = fixtures::door_sys("COM1:", c.graphics);
            s.files["MYDOOR.TXT"] = "A PLAIN SCREEN\r\n";
            s.files["MYDOOR.ANS"] = "\x1b[31mAN ANSI SCREEN\r\n";
            s.args = {"DOOR.SYS"};
            s.env = {{"DOORKIT_LINE", "stdio"}, {"DOORKIT_HOST", typed}, {"DOORKIT_PEER", std::to_string(line.caller)}};
            s.stdin_fd = s.stdout_fd = line.door;
            s.handed_fds = {line.caller};
            line.caller = -1;  // the door's process holds it now
            const auto o = run_binary(s);
            EXPECT_EQ(o.exit_code, 0) << o.log;
            EXPECT_EQ(o.caller, c.expected);
        }
        // The kit holds a board's SIGTERM in the author's door too from
        // before its libraries start: it ends the call, not the process.
        SCOPED_TRACE(door + " sent SIGTERM as its libraries start");
        SocketPair line;
        Scenario s;
        s.program = door;
        s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
        s.args = {"DOOR.SYS"};
        s.env = {{"DOORKIT_LINE", "stdio"}, {"LD_PRELOAD", EARLY_SIGNAL_SHIM}, {"EARLY_SIGNAL", std::to_string(SIGTERM)}};
        const char* asan = std::getenv("ASAN_OPTIONS");
        s.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        s.stdin_fd = s.stdout_fd = line.door;
        const auto o = run_binary(s);
        EXPECT_NE(o.screen_text().find("CARRIER LOST!!"), std::string::npos) << o.screen_text();
    }
    if (!HasFailure()) shell("rm -rf '" + work + "'", "/dev/null");
}

// What a door author does with the -dev package: copy the example door,
// build it, run ctest, and see its tests pass; then make a one-word change
// and see the greeting's test fail, saying what it expected. The same
// scripts run through pkg-config, and so does a test in C++.
TEST(InstalledKit, TheExampleDoorsTestsPassWithCtestAndAChangedGreetingFailsSayingWhatItExpected) {
    char tmpl[] = "/tmp/doorkit-door-tests-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string work = tmpl;
    const std::string prefix = work + "/prefix";
    const std::string log = work + "/log";
    const std::string cmake = quoted(CMAKE_BINARY);
    const std::string ctest = quoted(std::string(CMAKE_BINARY).substr(0, std::string(CMAKE_BINARY).rfind('/')) + "/ctest");
    ASSERT_EQ(shell(cmake + " --install " + quoted(DOORKIT_BUILD_DIR) + " --prefix " + quoted(prefix), log), 0)
        << file_text(log);
    const std::string door = work + "/mydoor";
    ASSERT_EQ(shell("cp -r " + quoted(prefix + "/share/doc/libdoorkit-dev/examples/door") + " " + quoted(door), log), 0)
        << file_text(log);
    const std::string build = work + "/build";
    const std::string make = cmake + " -S " + quoted(door) + " -B " + quoted(build) + " -DCMAKE_PREFIX_PATH=" +
                             quoted(prefix) + " -DCMAKE_CXX_COMPILER=" + quoted(CXX_COMPILER) + " && " + cmake +
                             " --build " + quoted(build);
    ASSERT_EQ(shell(make, log), 0) << file_text(log);
    const std::string passed = work + "/passed";
    EXPECT_EQ(shell(ctest + " --test-dir " + quoted(build) + " --output-on-failure", passed), 0) << file_text(passed);
    for (const char* name : {"mydoor.calls.greeting", "mydoor.calls.a_hang-up_mid-screen", "mydoor.calls.goodbye"})
        EXPECT_NE(file_text(passed).find(name), std::string::npos) << name << " in\n" << file_text(passed);

    // pkg-config: the program that runs the scripts, and a test in C++.
    const std::string pc = with_pkg_config(prefix);
    const std::string by_pkg_config = work + "/by-pkg-config";
    EXPECT_EQ(shell(pc + "cd " + quoted(door) + " && \"$(pkg-config --variable=doorkit_test doorkit-test)\" --door=" +
                        quoted(build + "/mydoor") + " tests/calls.dtest",
                    by_pkg_config),
              0)
        << file_text(by_pkg_config);
    EXPECT_NE(file_text(by_pkg_config).find("\n7 passed, 0 failed\n"), std::string::npos) << file_text(by_pkg_config);
    const std::string cpp_test = work + "/greeting_test.cpp";
    std::ofstream(cpp_test) << "#include \"testkit/doorkit_test.h\"\n#include <cstdio>\n"
                               "int main(int, char** argv) {\n"
                               "    doorkit_test::Call call(argv[1]);\n"
                               "    call.dropfile(\"DOOR.SYS\", doorkit_test::door_sys({})).file(\"MYDOOR.ANS\", \"Hi\\r\\n\");\n"
                               "    call.expect(\"(Q)uit?\").hangup();\n"
                               "    const doorkit_test::Result r = call.run();\n"
                               "    const doorkit_test::Verdict v = doorkit_test::shows(r.caller_screen(), \"Hello, JOHN!\");\n"
                               "    std::printf(\"%s\\n\", v ? \"greeted\" : v.message.c_str());\n"
                               "    return v && r.verdict() ? 0 : 1;\n"
                               "}\n";
    const std::string cpp_log = work + "/cpp_log";
    ASSERT_EQ(shell(pc + quoted(CXX_COMPILER) + " -o " + quoted(work + "/greeting_test") + " " + quoted(cpp_test) +
                        " $(pkg-config --cflags --libs doorkit-test)",
                    cpp_log),
              0)
        << file_text(cpp_log);
    EXPECT_EQ(shell(quoted(work + "/greeting_test") + " " + quoted(build + "/mydoor"), cpp_log), 0) << file_text(cpp_log);

    // One word of the greeting changed: that test fails, and says what it
    // expected and what the caller's screen showed instead.
    ASSERT_EQ(shell("sed -i 's/Hello, /Howdy, /' " + quoted(door + "/mydoor.cpp") + " && " + cmake + " --build " +
                        quoted(build),
                    log),
              0)
        << file_text(log);
    const std::string failed = work + "/failed";
    EXPECT_NE(shell(ctest + " --test-dir " + quoted(build) + " --output-on-failure", failed), 0);
    const std::string said = file_text(failed);
    EXPECT_NE(said.find("1 - mydoor.calls.greeting (Failed)"), std::string::npos) << said;
    EXPECT_NE(said.find("should show \"Hello, JOHN! You have 60 minutes left.\""), std::string::npos) << said;
    EXPECT_NE(said.find("|Howdy, JOHN! You have 60 minutes left."), std::string::npos) << said;
    EXPECT_NE(said.find("86% tests passed, 1 tests failed out of 7"), std::string::npos) << said;
    if (!HasFailure()) shell("rm -rf '" + work + "'", "/dev/null");
}

TEST(InstalledKit, FormattedOutputReachesTheCallerWholeFromADoorBuiltWithThePkgConfigLineAlone) {
    char tmpl[] = "/tmp/doorkit-printf-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string work = tmpl;
    const std::string prefix = work + "/prefix";
    const std::string log = work + "/log";
    ASSERT_EQ(shell(quoted(CMAKE_BINARY) + " --install " + quoted(DOORKIT_BUILD_DIR) + " --prefix " + quoted(prefix), log),
              0)
        << file_text(log);
    const std::string cxx = with_pkg_config(prefix) + quoted(CXX_COMPILER) + " ";
    const std::string cflags = " $(pkg-config --cflags doorkit)";
    const std::string source = quoted(std::string(DOORKIT_SOURCE_DIR) + "/tests/doors/formatted_door.cpp");

    const std::string door = work + "/formatted";
    ASSERT_EQ(shell(cxx + "-o " + quoted(door) + " " + source + " $(pkg-config --cflags --libs doorkit)", log), 0)
        << file_text(log);
    // The headers hold to C++17 whatever the compiler's default, and the
    // compiler checks an s_printf format against its arguments.
    EXPECT_EQ(shell(cxx + "-std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only " + source + cflags, log), 0)
        << file_text(log);
    const std::string bad = work + "/bad_format.cpp";
    std::ofstream(bad) << "#include \"kit/doorkit.h\"\nvoid greet() { s_printf(\"%d minutes\", \"sixty\"); }\n";
    const std::string bad_log = work + "/bad_log";
    EXPECT_NE(shell(cxx + "-Werror=format -fsyntax-only " + quoted(bad) + cflags, bad_log), 0);
    EXPECT_NE(file_text(bad_log).find("-Werror=format"), std::string::npos) << file_text(bad_log);

    // The door of the calls for authors, with each form of progname, builds
    // and links with the pkg-config line, literals const and every warning
    // an error.
    const std::string author = quoted(std::string(DOORKIT_SOURCE_DIR) + "/tests/doors/author_door.cpp");
    for (const char* form : {"", "-DDOORKIT_CONST_PROGNAME "}) {
        SCOPED_TRACE(*form ? "const progname" : "char progname");
        EXPECT_EQ(shell(cxx + form + "-std=c++17 -Wall -Wextra -Wpedantic -Wwrite-strings -Werror -o " +
                            quoted(work + "/author") + " " + author + " $(pkg-config --cflags --libs doorkit)",
                        log),
                  0)
            << file_text(log);
    }
    // A door's own global on a name of the kit's, and a const progname the
    // header was not told of: the compiler's note shows the kit's line,
    // which says what to do.
    struct Clash {
        const char* door;
        const char* said;
    };
    const Clash clashes[] = {
        {"int port = 2323;\nchar progname[] = \"X\";\n", "a door's own goes in a namespace"},
        {"const char progname[] = \"X\";\n", "#define DOORKIT_CONST_PROGNAME first"},
    };
    for (const Clash& c : clashes) {
        SCOPED_TRACE(c.door);
        const std::string clash_source = work + "/clash.cpp";
        std::ofstream(clash_source) << "#include \"kit/doorkit.h\"\n" << c.door << "int main() { return 0; }\n";
        const std::string clash_log = work + "/clash_log";
        std::remove(clash_log.c_str());
        EXPECT_NE(shell(cxx + "-fsyntax-only " + quoted(clash_source) + cflags, clash_log), 0);
        EXPECT_NE(file_text(clash_log).find(c.said), std::string::npos) << file_text(clash_log);
    }

    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of a long text\r\n";
    ASSERT_GT(text.size(), 4096u);  // more than the transmit queue holds
    SocketPair line;
    Scenario s;
    s.program = door;
    s.files["DOOR.SYS"] = fixtures::door_sys("COM1:");
    s.args = {"DOOR.SYS"};
    s.env["DOORKIT_LINE"] = "stdio";
    s.stdin_fd = s.stdout_fd = line.door;
    const auto o = run_binary(s);
    EXPECT_EQ(o.exit_code, 0) << o.log;
    EXPECT_EQ(read_available(line.caller), "\r\n" + text + "[JOHN  |  42|003.1|ff|Z|%|" DOORKIT_VERSION "]\r\n" +
                                               "\r\nReturning to system, Please wait...      \r\n");
    if (!HasFailure()) shell("rm -rf '" + work + "'", "/dev/null");
}

}  // namespace
