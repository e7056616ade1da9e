// doorkit-test: runs the tests of door script files (doorkit-test(1)) on a
// door's real program, on the simulated clock, and says what differed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/doorkit_version.h"
#include "testkit/doorkit_test.h"

namespace {

const char kUsage[] =
    "Usage: doorkit-test [OPTION]... SCRIPT...\n"
    "Runs the tests of each door script on the door's program, on a simulated\n"
    "clock, and says what differed. Exit code 0 when every test passed, 1 when\n"
    "one failed, 2 for a bad command line.\n"
    "\n"
    "  --door=PROGRAM  the door's program, for scripts without a door line\n"
    "  --files=DIR     where copy and dropfile ... from take files (default:\n"
    "                  the current directory)\n"
    "  --test=NAME     run only the test of that name\n"
    "  --list          print the scripts' test names, one a line, and run nothing\n"
    "  --keep          keep each call's directory and say where it is\n"
    "  -h, --help      this text\n"
    "  --version       the version\n";

// Matches only when an equals sign follows the name directly, so "--door" alone or "--doors=x" is
// refused here and ends as an unknown option, while "--door=" matches with an empty value. The
// value is written only on a match, which lets main chain several calls on the same argument.
// Reading arg[n] stays in bounds because the first n characters have already matched.
bool take(const char* arg, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

}  // namespace

// Reads the whole command line before touching a script, so an unknown option returns 2 with
// nothing run. Options and scripts may come in any order, and a repeated option keeps its last
// value.
int main(int argc, char** argv) {
    doorkit_test::ScriptOptions options;
    std::vector<std::string> scripts;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "--version")) {
            std::printf("doorkit-test (door kit %s)\n", DOORKIT_VERSION);
            return 0;
        }
        if (!std::strcmp(a, "--list")) {
            list = true;
        } else if (!std::strcmp(a, "--keep")) {
            options.keep = true;
        } else if (take(a, "--door", options.door) || take(a, "--files", options.files_dir) ||
                   take(a, "--test", options.only)) {
        } else if (a[0] == '-' && a[1]) {
            std::fprintf(stderr, "doorkit-test: unknown option %s (see doorkit-test --help)\n", a);
            return 2;
        } else {
            // A lone "-" also lands here and is taken as a script's name, since the test above
            // wants something after the dash.
            scripts.emplace_back(a);
        }
    }
    // Checked before the list branch, so --list without a script is a bad command line too.
    if (scripts.empty()) {
        std::fputs("doorkit-test: no script given (see doorkit-test --help)\n", stderr);
        return 2;
    }
    if (list) {
        int status = 0;
        for (const std::string& s : scripts) {
            std::string problem;
            for (const std::string& name : doorkit_test::script_tests(s, problem)) std::printf("%s\n", name.c_str());
            // Names go to stdout and problems to stderr, so the list can be piped. A script with a
            // problem does not stop the ones after it; it only turns the exit code to 1.
            if (!problem.empty()) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                status = 1;
            }
        }
        return status;
    }
    int passed = 0, failed = 0;
    for (const std::string& s : scripts) {
        for (const doorkit_test::ScriptOutcome& o : doorkit_test::run_script(s, options)) {
            if (o.passed) {
                ++passed;
                std::printf("PASS %s: %s\n", s.c_str(), o.name.c_str());
            } else {
                ++failed;
                // The report is printed as it stands, with no newline added after it.
                std::printf("FAIL %s: %s\n%s", s.c_str(), o.name.c_str(), o.report.c_str());
            }
            // A test that passed can still carry a report, which follows its PASS line.
            if (o.passed && !o.report.empty()) std::printf("%s", o.report.c_str());
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // The count itself is not returned, because an exit status keeps only eight bits and 256
    // failures would read as 0.
    return failed ? 1 : 0;
}
