// Options on the command line: the settings, --help and --version, and the
// options of the OpenDoors convention that boards' door entries carry.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc_host.h"
#include "platform/settings/dropfile_search.h"
#include "platform/settings/settings.h"
#include "platform/settings/values.h"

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

// --- The OpenDoors convention -------------------------------------------------
//
// A board's entry for an OpenDoors door names the drop file with -D and the
// caller's socket with -SOCKET; a door on the kit takes such an entry as it
// stands. Names are matched in any case, after one dash (a slash begins a
// path here), and a value is the next argument. Those that ask for what the
// drop file or the settings already give are refused, with the reason.

enum class Board { dropfile, node, socket, handle, silent, utf8, nofossil, help, refused };

struct BoardOption {
    const char* names;  // the spellings, separated by blanks
    Board kind;
    bool value;         // takes the next argument
    const char* why;    // for a refused one: the reason
};

constexpr char kFromDropfile[] = "not taken: the caller's record comes from the drop file";

const BoardOption kBoardOptions[] = {
    {"-D -DROPFILE", Board::dropfile, true, ""},
    {"-N -NODE", Board::node, true, ""},
    {"-SOCKET", Board::socket, true, ""},
    {"-HANDLE", Board::handle, true, ""},
    {"-SILENT", Board::silent, false, ""},
    {"-CP437UTF8", Board::utf8, false, ""},
    {"-NOFOSSIL", Board::nofossil, false, ""},
    {"-? -H -HELP", Board::help, false, ""},
    {"-L -LOCAL", Board::refused, false,
     "not taken: a local call is one the drop file marks as local (\"Local\" speed, COM0:, DOOR32.SYS comm type 0)"},
    {"-B -BPS -BAUD", Board::refused, true,
     "not taken: the speed is the drop file's, and a serial device keeps the speed the board set"},
    {"-P -PORT", Board::refused, true, "not taken: the port is the drop file's; name the caller's line with --line="},
    {"-ADDRESS -IRQ -NOFIFO", Board::refused, true,
     "not taken: the drop file's COM port is a 16550A wired to the line --line= names"},
    {"-C -CONFIG -CONFIGFILE -CFGFILE -CFG", Board::refused, true,
     "not taken: there is no configuration file; the settings are --NAME=VALUE options or DOORKIT_NAME variables "
     "(see --help)"},
    {"-MAXTIME -TIMELEFT", Board::refused, true, "not taken: the caller's time comes from the drop file"},
    {"-USERNAME -LOCATION -SECURITY -BBSNAME -G -GRAPHICS", Board::refused, true, kFromDropfile},
    {"-PERSONALITY", Board::refused, false, "not taken: the status line has one form"},
};

// The option that `arg` spells, or null.
const BoardOption* board_option(const std::string& arg) {
    for (const BoardOption& o : kBoardOptions) {
        const char* p = o.names;
        while (*p) {
            const char* end = std::strchr(p, ' ');
            const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
            if (arg.size() == n && strncasecmp(arg.c_str(), p, n) == 0) return &o;
            p += end ? n + 1 : n;
        }
    }
    return nullptr;
}

// -NOFIFO takes no value, though it shares its reason with two that do.
bool takes_value(const BoardOption& o, const std::string& arg) {
    return o.value && strcasecmp(arg.c_str(), "-NOFIFO") != 0;
}

// A dash and a letter (or "?"): an option of the convention, or none at all.
bool looks_like_board_option(const std::string& arg) {
    return arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' &&
           (std::isalpha(static_cast<unsigned char>(arg[1])) || arg[1] == '?');
}

void print_board_help() {
    std::printf("\nBoard entries of the OpenDoors convention (names in any case):\n");
    print_option("-D, -DROPFILE PATH", "the drop file, or a directory holding it\n(DOOR32.SYS, DOOR.SYS, PCBOARD.SYS or\nCALLINFO.BBS: the newest)");
    print_option("-N, -NODE NODE", "in a directory, the node's own drop file\nfirst: in node<NODE>/ or DOOR<NODE>.SYS");
    print_option("-SOCKET N", "the caller's socket, descriptor N, with telnet\nset up by the board (as a DOOR32.SYS handle)");
    print_option("-HANDLE N", "descriptor N: a socket as -SOCKET, anything\nelse as --line=fd:N");
    print_option("-SILENT", "no local screen (--console=none) where no\nconsole is set");
    print_option("-CP437UTF8", "--charset=utf8");
    print_option("-NOFOSSIL", "taken: there is no FOSSIL driver to leave out");
    print_option("-?, -H, -HELP", "this text");
    // The refused ones from the table itself, so that the list and what is
    // refused never part.
    std::string line = "  Refused, each with its reason, since the drop file or the settings give\n  them:";
    size_t column = 7;
    for (const BoardOption& o : kBoardOptions) {
        if (o.kind != Board::refused) continue;
        for (const char* p = o.names; *p;) {
            const char* end = std::strchr(p, ' ');
            const std::string name(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
            p += name.size() + (end ? 1 : 0);
            if (column + name.size() + 2 > 78) {
                line += "\n ";
                column = 1;
            }
            line += " " + name + ",";
            column += name.size() + 2;
        }
    }
    line.back() = '.';
    std::printf("%s\n", line.c_str());
}

// --- Help and names -----------------------------------------------------------

std::string base_name(const char* program) {
    const char* base = std::strrchr(program, '/');
    return base ? base + 1 : program;
}

std::string usage(const char* program, const char* operand) {
    return "Usage: " + base_name(program) + " [--SETTING=VALUE]... " + operand;
}

void print_help(const char* program, const char* version, const char* operand) {
    std::printf("%s\n%s\n", version, usage(program, operand).c_str());
    std::printf("   or: %s [--SETTING=VALUE]... -D PATH [-N NODE] [-SOCKET N]\n\n", base_name(program).c_str());
    print_option("-h, --help", "show this text and exit");
    print_option("--version", "show the version and exit");
    std::printf("\nSettings, each also DOORKIT_SETTING in the environment (the option wins):\n");
    for (const auto& s : settings::all()) print_option(settings::option_name(s) + "=" + s.value, s.help);
    print_board_help();
}

// NAME of "--NAME=VALUE": upper-cased, dashes as underscores.
std::string setting_name(const std::string& arg) {
    const size_t eq = arg.find('=');
    std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Arguments after the drop-file path are the door's own (its PORT argument,
// say), so none is refused; but a setting or a board's option put there by
// mistake would leave the door running without it, and nothing would say why.
void say_late_options(int path_at, int argc, char** argv) {
    for (int i = path_at + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool setting = arg.rfind("--", 0) == 0 && settings::find(setting_name(arg));
        if (setting || board_option(arg))
            std::fprintf(stderr, "%s after the drop-file path is not taken: options go before it\n", arg.c_str());
    }
}

// --- What the command line names ------------------------------------------------

std::string dropfile;         // the path door_arguments hands to open_door
bool dropfile_named = false;
std::string dropfile_search;  // what a directory was searched for, when nothing was found
int32_t board_socket = -1;

// A descriptor number: digits, or "-1" and "0" for none (as a DOOR32.SYS
// handle has it); -1 for none.
int32_t descriptor(const std::string& arg, const std::string& value) {
    if (value == "-1") return -1;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || *end || n > INT_MAX)
        refuse(arg + " " + value, "bad value (expected a descriptor number)");
    return n == 0 ? -1 : static_cast<int32_t>(n);
}

long node_number(const std::string& arg, const std::string& value) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || *end || n < 1 || n > 65535)
        refuse(arg + " " + value, "bad value (expected a node number, 1 to 65535)");
    return n;
}

bool is_socket(int fd) {
    struct stat st {};
    return fcntl(fd, F_GETFD) >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool open_descriptor(int fd) { return fcntl(fd, F_GETFD) >= 0; }

}  // namespace

int take_options(int argc, char** argv, const char* version, const char* operand) {
    std::string dropfile_option, line_option, socket_arg;
    bool console_option = false, charset_option = false, silent = false, utf8 = false;
    long node = 0;
    int32_t handle_line = -1;  // -HANDLE of a descriptor that is no socket
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // -h before the test for an operand: the one short option, since a
        // person asking for help tries it first.
        if (arg == "--help" || arg == "-h") {
            print_help(argc > 0 ? argv[0] : "", version, operand);
            std::exit(0);
        }
        if (const BoardOption* o = board_option(arg)) {
            std::string value;
            if (takes_value(*o, arg)) {
                if (i + 1 >= argc) refuse(arg, "needs a value (see --help)");
                value = argv[++i];
            }
            switch (o->kind) {
                case Board::dropfile:
                    if (dropfile_named) refuse(arg + " " + value, "the drop file is named twice");
                    dropfile_option = value;
                    dropfile_named = true;
                    break;
                case Board::node: node = node_number(arg, value); break;
                case Board::socket:
                case Board::handle: {
                    if (!socket_arg.empty()) refuse(arg + " " + value, "the caller's line is named twice");
                    socket_arg = arg + " " + value;
                    const int32_t fd = descriptor(arg, value);
                    // A terminal or a pipe handed over is a plain descriptor;
                    // a socket carries the board's telnet.
                    if (o->kind == Board::handle && fd >= 0 && open_descriptor(fd) && !is_socket(fd))
                        handle_line = fd;
                    else
                        board_socket = fd;
                    break;
                }
                case Board::silent: silent = true; break;
                case Board::utf8: utf8 = true; break;
                case Board::nofossil: break;
                case Board::help: print_help(argc > 0 ? argv[0] : "", version, operand); std::exit(0);
                case Board::refused: refuse(value.empty() ? arg : arg + " " + value, o->why);
            }
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            if (looks_like_board_option(arg)) refuse(arg, "unknown option (see --help)");
            break;
        }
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
        if (name == "LINE") line_option = value;
        if (name == "CONSOLE") console_option = true;
        if (name == "CHARSET") charset_option = true;
        // The environment carries it, so every reader of the setting, and
        // every program the door runs, sees the same value.
        setenv(("DOORKIT_" + name).c_str(), value.c_str(), 1);
    }
    say_late_options(dropfile_named ? i - 1 : i, argc, argv);

    if (!socket_arg.empty() && !line_option.empty())
        refuse(socket_arg, "the caller's line is named twice (--line=" + line_option + ")");
    // The command line's descriptor wins over a line in the environment.
    if (!socket_arg.empty())
        setenv("DOORKIT_LINE", handle_line >= 0 ? ("fd:" + std::to_string(handle_line)).c_str() : "", 1);
    const char* console = std::getenv("DOORKIT_CONSOLE");
    if (silent && !console_option && !(console && *console)) setenv("DOORKIT_CONSOLE", kConsoleNone, 1);
    if (utf8 && !charset_option) setenv("DOORKIT_CHARSET", kCharsetUtf8, 1);

    if (!dropfile_named && i < argc) {
        dropfile_option = argv[i];
        dropfile_named = true;
    }
    dropfile = dropfile_option;
    std::string found;
    if (dropfile_named && find_dropfile(dropfile_option, node, found, dropfile_search)) {
        dropfile = found;
        dropfile_search.clear();
    }
    return i;
}

char* dropfile_from_command_line() { return dropfile_named ? dropfile.data() : nullptr; }

const char* dropfile_search_note() { return dropfile_search.c_str(); }

int32_t socket_from_command_line() { return board_socket; }

void settings::forget_command_line() {
    dropfile.clear();
    dropfile_named = false;
    dropfile_search.clear();
    board_socket = -1;
}

void say_usage_at_end(int argc, char** argv, const char* operand) {
    const std::string line = usage(argc > 0 ? argv[0] : "", operand) + " (see " +
                             base_name(argc > 0 ? argv[0] : "") + " --help)";
    host_report_at_end(line.c_str());
}

}  // namespace pc
