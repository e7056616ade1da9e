// Options on the command line: the settings, --help and --version.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "platform/settings.h"

namespace pc {

namespace {

[[noreturn]] void refuse(const std::string& arg, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", arg.c_str(), why.c_str());
    std::exit(1);
}

constexpr int kOptionColumn = 24;

void print_option(const std::string& option, const char* help) {
    // An option too long for its column has its help on the lines below.
    if (option.size() > static_cast<size_t>(kOptionColumn))
        std::printf("  %s\n  %-*s ", option.c_str(), kOptionColumn, "");
    else
        std::printf("  %-*s ", kOptionColumn, option.c_str());
    for (const char* p = help; *p; ++p) {
        if (*p == '\n')
            std::printf("\n  %-*s ", kOptionColumn, "");
        else
            std::putchar(*p);
    }
    std::putchar('\n');
}

std::string base_name(const char* program) {
    const char* base = std::strrchr(program, '/');
    return base ? base + 1 : program;
}

std::string usage(const char* program, const char* operand) {
    return "Usage: " + base_name(program) + " [--SETTING=VALUE]... " + operand;
}

void print_help(const char* program, const char* version, const char* operand) {
    std::printf("%s\n%s\n\n", version, usage(program, operand).c_str());
    print_option("-h, --help", "show this text and exit");
    print_option("--version", "show the version and exit");
    std::printf("\nSettings, each also DOORKIT_SETTING in the environment (the option wins):\n");
    for (const auto& s : settings::all()) print_option(settings::option_name(s) + "=" + s.value, s.help);
}

// NAME of "--NAME=VALUE": upper-cased, dashes as underscores.
std::string setting_name(const std::string& arg) {
    const size_t eq = arg.find('=');
    std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Arguments after the drop-file path are the door's own (its PORT argument,
// say), so none is refused; but a setting put there by mistake would leave
// the door running without it, and nothing would say why.
void say_late_options(int path_at, int argc, char** argv) {
    for (int i = path_at + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0 && settings::find(setting_name(arg)))
            std::fprintf(stderr, "%s after the drop-file path is not taken: options go before it\n", arg.c_str());
    }
}

}  // namespace

int take_options(int argc, char** argv, const char* version, const char* operand) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            say_late_options(i + 1, argc, argv);
            return i + 1;
        }
        // -h before the test for an operand: the one short option, since a
        // person asking for help tries it first.
        if (arg == "--help" || arg == "-h") {
            print_help(argc > 0 ? argv[0] : "", version, operand);
            std::exit(0);
        }
        if (arg.rfind("--", 0) != 0) break;
        if (arg == "--version") {
            std::printf("%s\n", version);
            std::exit(0);
        }
        const size_t eq = arg.find('=');
        const std::string name = setting_name(arg);
        const settings::Setting* s = settings::find(name);
        if (!s) refuse(arg, "unknown option (see --help)");
        if (eq == std::string::npos) refuse(arg, "needs a value: " + settings::option_name(*s) + "=" + s->value);
        const std::string value = arg.substr(eq + 1);
        if (!value.empty()) {
            const std::string problem = s->problem(value);
            if (!problem.empty()) refuse(arg, problem);
        }
        // The environment carries it, so every reader of the setting, and
        // every program the door runs, sees the same value.
        setenv(("DOORKIT_" + name).c_str(), value.c_str(), 1);
    }
    say_late_options(i, argc, argv);
    return i;
}

void say_usage_at_end(int argc, char** argv, const char* operand) {
    const std::string line = usage(argc > 0 ? argv[0] : "", operand) + " (see " +
                             base_name(argc > 0 ? argv[0] : "") + " --help)";
    host_report_at_end(line.c_str());
}

}  // namespace pc
