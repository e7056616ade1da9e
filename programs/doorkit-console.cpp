// doorkit-console: the sysop's console of a door that serves it on a Unix
// socket (--console=unix:PATH), on the terminal this runs on. It relays what
// the door draws to this terminal and what the terminal types to the door,
// which decodes and draws as for its own terminal console: this program
// draws nothing itself. Ctrl-] detaches and leaves the door running; the
// program ends by itself, the terminal put back, when the door ends.
//
// It trusts only a door: a socket served by anyone but this user or root is
// refused before a byte is sent to it, so that neither the sysop's keys nor
// this terminal are handed to whoever got to the path first. What it shows
// from a socket is only what a door's painter and a shell draw with
// (terminal_filter.h): no title, clipboard or report request reaches this
// terminal even from a door gone wrong.
//
// Given a directory, it lists the live consoles in it, each door answering
// for its own call.
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/doorkit_version.h"
#include "platform/process/terminal_modes.h"
#include "platform/process/write_all.h"
#include "platform/terminal/console_protocol.h"
#include "platform/terminal/terminal_filter.h"

namespace {

namespace proto = pc::console_protocol;

constexpr char kProgram[] = "doorkit-console";
constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-]
constexpr int kAnswerMs = 2000;       // for a door to answer LIST, or to end the drawing after a detach
constexpr int kDefaultRows = 25, kDefaultCols = 80;

// --- This terminal -----------------------------------------------------------

pc::TerminalModes terminal_modes;
volatile std::sig_atomic_t resized = 0;

// Safe in a signal handler.
void give_terminal_back() { terminal_modes.give_back(TCSADRAIN); }

void on_ending_signal(int sig) {
    give_terminal_back();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_resize(int) { resized = 1; }

void take_terminal() {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) std::signal(sig, on_ending_signal);
    std::signal(SIGWINCH, on_resize);
    std::signal(SIGPIPE, SIG_IGN);
    if (isatty(STDIN_FILENO) && terminal_modes.keep(STDIN_FILENO)) terminal_modes.set_raw();
}

void terminal_size(int& rows, int& cols) {
    winsize ws{};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows = ws.ws_row;
            cols = ws.ws_col;
            return;
        }
    }
    rows = kDefaultRows;
    cols = kDefaultCols;
}

using pc::write_all;

bool send_text(int fd, const std::string& text) { return write_all(fd, text.data(), text.size()); }

// --- The door's socket --------------------------------------------------------

// --- Who may watch ---------------------------------------------------------------

// A door lets in only its own user and root, and makes its socket (and the
// sysop its directory) theirs alone: anyone else is refused, and told so
// rather than shown no console at all.
std::string user_name(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    return (pw ? std::string(pw->pw_name) + " (uid " : std::string("(uid ")) + std::to_string(uid) + ")";
}

// Whether the door at (or the directory of) `path` would turn this user away.
bool not_ours(const std::string& path, uid_t& owner) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    owner = st.st_uid;
    return geteuid() != 0 && geteuid() != st.st_uid;
}

std::string refusal(const char* what, const std::string& path, bool directory = false) {
    uid_t owner = 0;
    if (!not_ours(path, owner)) return what;
    if (directory)
        return std::string(what) + ": the directory belongs to " + user_name(owner) +
               "; only that user and root may list its consoles";
    return std::string(what) + ": the door runs as " + user_name(owner) + "; only that user and root may attach";
}

// Whether the socket is served by this user or root, the only ones trusted
// with the sysop's keys and this terminal; `why` says who else serves it.
bool served_by_a_door(int fd, std::string& why) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        why = "refused: who serves the socket cannot be told (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    if (cred.uid == geteuid() || cred.uid == 0) return true;
    why = "refused: the socket is served by " + pc::escaped(user_name(cred.uid)) + ", pid " +
          std::to_string(cred.pid) + ", not by " +
          (geteuid() == 0 ? std::string("root") : pc::escaped(user_name(geteuid())) + " or root");
    return false;
}

enum class Reach { connected, none, refused };

// A door stopped or stuck with its backlog full would hold connect()
// without end: the wait for it is bounded as the wait for an answer is.
Reach connect_to(const std::string& path, int& fd, std::string& why) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    fd = -1;
    if (path.size() >= sizeof addr.sun_path) {
        why = "the path is too long for a socket";
        return Reach::none;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        why = std::strerror(errno);
        return Reach::none;
    }
    const timeval bound{kAnswerMs / 1000, kAnswerMs % 1000 * 1000};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        why = errno == ECONNREFUSED                  ? "no door answers there"
              : errno == EAGAIN || errno == EINPROGRESS ? "the door does not answer"
              : errno == EACCES                        ? refusal("permission denied", path)
                                                    : std::strerror(errno);
        close(s);
        return Reach::none;
    }
    if (!served_by_a_door(s, why)) {
        close(s);
        return Reach::refused;
    }
    // Writes to a door that is slow to read keys wait as long as they must.
    const timeval unbounded{};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &unbounded, sizeof unbounded);
    fd = s;
    return Reach::connected;
}

// --- Watching a call -----------------------------------------------------------

enum class End { door_ended, detached, lost };

End relay(int door) {
    bool typing = true;
    bool detaching = false;
    char buf[8192];
    pc::TerminalFilter filter;
    std::string shown;
    for (;;) {
        if (resized && !detaching) {
            resized = 0;
            int rows, cols;
            terminal_size(rows, cols);
            std::string out;
            proto::append_resize(out, rows, cols);
            if (!send_text(door, out)) return End::lost;
        }
        pollfd fds[2] = {{door, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = poll(fds, typing ? 2 : 1, detaching ? kAnswerMs : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return detaching ? End::detached : End::lost;
        if (fds[0].revents) {
            const ssize_t n = read(door, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return detaching ? End::detached : End::door_ended;
            shown.clear();
            filter.feed(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n), shown);
            if (!write_all(STDOUT_FILENO, shown.data(), shown.size())) return End::lost;
        }
        if (typing && fds[1].revents) {
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                typing = false;  // nothing more to type; the call is still watched
                continue;
            }
            const auto* typed = reinterpret_cast<const uint8_t*>(buf);
            const auto* end = typed + n;
            const auto* key = std::find(typed, end, kDetachKey);
            std::string out;
            proto::append_keys(out, typed, static_cast<size_t>(key - typed));
            if (key != end) {
                // The door draws the end of its screen, as at its own end,
                // and closes.
                proto::append_detach(out);
                typing = false;
                detaching = true;
            }
            if (!send_text(door, out)) return End::lost;
        }
    }
}

int watch(const std::string& path) {
    std::string why;
    int door = -1;
    if (connect_to(path, door, why) != Reach::connected) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), why.c_str());
        return 1;
    }
    // The socket let us in, but the door asks who we are and closes us at
    // once: say so, and leave the terminal as it is.
    uid_t owner = 0;
    if (not_ours(path, owner)) {
        close(door);
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), refusal("refused", path).c_str());
        return 1;
    }
    int rows, cols;
    terminal_size(rows, cols);
    const char* term = std::getenv("TERM");
    if (!send_text(door, proto::attach_hello(rows, cols, term ? term : ""))) {
        std::fprintf(stderr, "%s: %s: the door closed the console\n", kProgram, path.c_str());
        return 1;
    }
    take_terminal();
    const End end = relay(door);
    close(door);
    give_terminal_back();
    if (end == End::door_ended) std::fprintf(stderr, "%s: the door has ended\n", kProgram);
    if (end == End::detached) std::fprintf(stderr, "%s: detached; the door goes on\n", kProgram);
    if (end == End::lost) std::fprintf(stderr, "%s: the console was lost\n", kProgram);
    return end == End::lost ? 1 : 0;
}

// --- Listing the live consoles of a directory --------------------------------

struct Live {
    proto::Info info;
    std::string path;
};

// What the door at `path` answers to LIST; false when none answers, with
// `refused` saying why when the door or its socket turned this user away,
// or when a stranger serves it.
bool ask(const std::string& path, proto::Info& info, std::string& refused) {
    std::string why;
    uid_t owner = 0;
    const bool theirs = not_ours(path, owner);
    int fd = -1;
    const Reach reach = connect_to(path, fd, why);
    if (reach != Reach::connected) {
        if (reach == Reach::refused || why.rfind("permission denied", 0) == 0) refused = why;
        return false;
    }
    std::string line;
    bool answered = send_text(fd, proto::list_hello());
    while (answered && line.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        char buf[512];
        ssize_t n = -1;
        if (poll(&p, 1, kAnswerMs) > 0) n = read(fd, buf, sizeof buf);
        if (n <= 0) answered = false;
        if (n > 0) line.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (!answered && theirs) refused = refusal("refused", path);
    return answered && proto::parse_info_line(line.substr(0, line.find('\n')), info);
}

int list(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        const bool denied = errno == EACCES;
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, dir.c_str(),
                     denied ? refusal("permission denied", dir, true).c_str() : std::strerror(errno));
        return 1;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<Live> live;
    bool any_refused = false;
    for (const std::string& name : names) {
        const std::string path = (dir.back() == '/' ? dir : dir + "/") + name;
        struct stat st {};
        Live l;
        std::string refused;
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        if (ask(path, l.info, refused)) {
            // The fields as the door gave them, but nothing in them may
            // act on this terminal.
            for (std::string* field : {&l.info.node, &l.info.caller, &l.info.program, &l.info.since})
                *field = pc::escaped(*field);
            l.path = pc::escaped(path);
            live.push_back(l);
        } else if (!refused.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, pc::escaped(path).c_str(), refused.c_str());
            any_refused = true;
        }
    }
    if (live.empty()) {
        if (!any_refused) std::printf("No live console in %s\n", dir.c_str());
        return any_refused ? 1 : 0;
    }
    size_t w_node = 4, w_caller = 6, w_program = 7;
    for (const Live& l : live) {
        w_node = std::max(w_node, l.info.node.size());
        w_caller = std::max(w_caller, l.info.caller.size());
        w_program = std::max(w_program, l.info.program.size());
    }
    const auto row = [&](const std::string& node, const std::string& caller, const std::string& program,
                         const std::string& since, const std::string& path) {
        std::printf("%-*s  %-*s  %-*s  %-19s  %s\n", static_cast<int>(w_node), node.c_str(), static_cast<int>(w_caller),
                    caller.c_str(), static_cast<int>(w_program), program.c_str(), since.c_str(), path.c_str());
    };
    row("NODE", "CALLER", "PROGRAM", "SINCE", "SOCKET");
    for (const Live& l : live) row(l.info.node, l.info.caller, l.info.program, l.info.since, l.path);
    return any_refused ? 1 : 0;
}

// --- The command line -------------------------------------------------------------

void usage(FILE* to) {
    std::fprintf(to,
                 "Usage: %s SOCKET    watch a door's call and act on it (Ctrl-] detaches)\n"
                 "       %s DIRECTORY list the live consoles in DIRECTORY\n",
                 kProgram, kProgram);
}

void help() {
    std::printf("%s %s\n", kProgram, DOORKIT_VERSION);
    usage(stdout);
    std::printf(
        "\n"
        "SOCKET is where a door serves its console (--console=unix:PATH): the\n"
        "door's screen with its status rows shows here as the door draws it, and\n"
        "the keys typed here act as the door's local keyboard (Alt-H, F5, F8, F9,\n"
        "Ctrl-C as Ctrl-Break, ...). Ctrl-] detaches and leaves the door running;\n"
        "when the door ends, so does this program, the terminal put back.\n"
        "\n"
        "  -h, --help   show this text and exit\n"
        "  --version    show the version and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            help();
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", kProgram, DOORKIT_VERSION);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "%s: %s: unknown option (see --help)\n", kProgram, arg.c_str());
            return 1;
        }
        break;
    }
    if (argc - i != 1) {
        usage(stderr);
        return 1;
    }
    const std::string target = argv[i];
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return list(target);
    return watch(target);
}
