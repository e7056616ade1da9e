#include "tests/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/doorkit.h"

namespace scenario {

namespace {

// A runaway child is killed after this long; no test waits on it otherwise.
constexpr unsigned kChildLimitSeconds = 120;

// Filled by report() in the child and written out by the exit hook that run() sets; the parent
// sees the values only through that file.
std::map<std::string, std::string> child_reports;

// Where a child writes the checks that did not hold, in its directory.
constexpr const char* kFailures = ".failures";
// Set only in the child of run(). While it is empty, record_failure() reports straight to the test
// framework.
std::string failures_path;

// mkdtemp fills in the X's in place, so the template must be a writable array.
std::string make_dir() {
    char tmpl[] = "/tmp/doorkit-scenario-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    return d;
}

void write_files(const std::string& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f << bytes;
    }
}

// Removes the directory with all it holds, going down into subdirectories first because rmdir
// takes only an empty one.
void remove_tree(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a link to a directory is unlinked itself and its
            // target is left alone.
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(path);
            else
                unlink(path.c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Gives the exit code, or 128 plus the signal number as a shell does: a child stopped by its alarm
// (SIGALRM, 14) gives 142. A wait interrupted by a signal is taken up again.
int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A file the child never wrote reads as empty, so a child that died early still gives a full 25 by
// 80 blank screen and its exit code.
Observed collect(const std::string& dir, int code) {
    Observed o;
    o.exit_code = code;
    const std::string obs = dir + "/.observed";
    const std::string screen = file_text(obs + "/screen.bin");
    o.rows.assign(25, std::string(80, ' '));
    o.attrs.assign(25 * 80, 0);
    // The screen is pairs of character and attribute. Offset 162 is cell 81, which is row 1,
    // column 1. A short file leaves the remaining cells blank, and cells past 2000 are ignored.
    for (size_t i = 0; i + 1 < screen.size() && i / 2 < 25 * 80; i += 2) {
        o.rows[i / 2 / 80][i / 2 % 80] = screen[i];
        o.attrs[i / 2] = static_cast<uint8_t>(screen[i + 1]);
    }
    std::istringstream(file_text(obs + "/cursor")) >> o.cursor_row >> o.cursor_col >> o.bells;
    o.caller = file_text(obs + "/caller.bin");
    std::istringstream times(file_text(obs + "/caller_times"));
    for (uint64_t t = 0; times >> t;) o.caller_times.push_back(t);
    std::istringstream ports(file_text(obs + "/ports"));
    pc::PortAccess a{};
    char rw = 0;
    unsigned port = 0, value = 0;
    // Port and value are read as unsigned and then narrowed, since extracting into a uint8_t would
    // take one character instead of a number.
    while (ports >> a.at_ns >> rw >> port >> value) {
        a.write = rw == 'w';
        a.port = static_cast<uint16_t>(port);
        a.value = static_cast<uint8_t>(value);
        o.ports.push_back(a);
    }
    std::istringstream reports(file_text(obs + "/reports"));
    std::string line;
    while (std::getline(reports, line)) {
        // Only the first equals sign splits the line, so a value may hold others but a key may
        // not.
        const auto eq = line.find('=');
        if (eq != std::string::npos) o.reports[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::string failures = file_text(dir + "/" + kFailures);
    // Each failure is five fields written as length, colon, bytes. For "3:abc" at 0 the colon is
    // at 1, the text is "abc" and the next field starts at 5. The lengths let texts hold colons
    // and line breaks.
    for (size_t at = 0; at < failures.size();) {
        std::string field[5];
        for (std::string& f : field) {
            const size_t colon = failures.find(':', at);
            const size_t len = std::stoul(failures.substr(at, colon - at));
            f = failures.substr(colon + 1, len);
            at = colon + 1 + len;
        }
        o.failures.push_back({field[0], std::stoi(field[1]), field[2], field[3], field[4]});
    }
    o.log = file_text(dir + "/.log");
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // Dot names are the runner's own files and the directory entries, so a scenario file
            // named with a leading dot is not handed back.
            if (name[0] == '.') continue;
            o.files[name] = file_text(dir + "/" + name);
        }
        closedir(d);
    }
    remove_tree(dir);
    return o;
}

// The child's standard streams: the scenario's, or /dev/null for input and
// the log for output; errors always go to the log.
void set_streams(const Scenario& s, const std::string& dir) {
    const int log_fd = open((dir + "/.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in_fd = s.stdin_fd >= 0 ? s.stdin_fd : open("/dev/null", O_RDONLY);
    dup2(in_fd, 0);
    dup2(s.stdout_fd >= 0 ? s.stdout_fd : log_fd, 1);
    dup2(log_fd, 2);
    // Only a descriptor opened here is closed; one the scenario supplied stays open under its own
    // number too.
    if (in_fd != s.stdin_fd) close(in_fd);
    close(log_fd);
}

// Runs `child` in a fresh child process in a working directory holding the
// scenario's files, and collects what it left there. `child` does not
// return when all goes well.
Observed in_child(const Scenario& s, const std::function<void(const std::string& dir)>& child) {
    const std::string dir = make_dir();
    write_files(dir, s.files);
    // The child starts only once this process has let go of the handed
    // descriptors: a caller's end closed in the child is then the last one,
    // so the door sees the hang-up however soon on its clock it comes.
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        char c;
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(go[0]);
        alarm(kChildLimitSeconds);
        if (chdir(dir.c_str()) != 0) _exit(99);
        set_streams(s, dir);
        for (int fd : s.handed_fds) fcntl(fd, F_SETFD, 0);
        if (s.controlling_tty && (setsid() < 0 || ioctl(0, TIOCSCTTY, 0) != 0)) _exit(98);
        child(dir);
        _exit(127);
    }
    close(go[0]);
    for (int fd : s.handed_fds) close(fd);
    // A byte, not the end of the pipe: a child forked meanwhile by another
    // thread holds a copy of this end until it execs.
    const char start = 1;
    if (write(go[1], &start, 1) != 1) std::abort();
    close(go[1]);
    return collect(dir, wait_child(pid));
}

// The child's exit code, when it is not the one the scenario names, with
// the end of what it said.
void check_exit(const Scenario& s, const Observed& o, const std::source_location& where) {
    if (o.exit_code == s.expected_exit) return;
    constexpr size_t kLogTail = 2000;
    const std::string tail = o.log.size() > kLogTail ? "..." + o.log.substr(o.log.size() - kLogTail) : o.log;
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << detail::failure_text("the child's exit code", std::to_string(o.exit_code),
                                std::to_string(s.expected_exit))
        << "\nthe child's output:\n"
        << tail;
}

}  // namespace

// A file that cannot be opened gives an empty string. Reading to the end without asking for the
// size also works for /proc files, which report a size of 0.
std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Observed::row(int r) const {
    std::string s = rows.at(static_cast<size_t>(r));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Rows are joined with line ends, and blank rows at the bottom are dropped: a lone "A" in the top
// row gives "A\n", and a blank screen gives "".
std::string Observed::screen_text() const {
    std::string all;
    for (int r = 0; r < 25; ++r) all += row(r) + "\n";
    while (all.size() >= 2 && all[all.size() - 1] == '\n' && all[all.size() - 2] == '\n') all.pop_back();
    return all == "\n" ? "" : all;
}

// A key that was never reported gives -999999, which fails a lower bound but would pass an upper
// bound tested alone. Base 0 also accepts hex: "0x1F" gives 31.
long Observed::number(const std::string& key) const {
    const auto it = reports.find(key);
    return it == reports.end() ? -999999 : std::strtol(it->second.c_str(), nullptr, 0);
}

void report(const std::string& key, const std::string& value) { child_reports[key] = value; }
void report(const std::string& key, long value) { child_reports[key] = std::to_string(value); }

namespace detail {

std::string failure_text(const std::string& what, const std::string& actual, const std::string& expected) {
    return what + "\n  actual: " + actual + "\nexpected: " + expected;
}

void record_failure(const std::string& what, const std::string& actual, const std::string& expected,
                    const std::source_location& where) {
    if (failures_path.empty()) {  // not in a scenario child: report it at once
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << failure_text(what, actual, expected);
        return;
    }
    // Written at once, so a child that dies later still hands it back.
    std::string record;
    for (const std::string& field :
         {std::string(where.file_name()), std::to_string(where.line()), what, actual, expected})
        record += std::to_string(field.size()) + ":" + field;
    // Appending keeps earlier failures. If the record cannot be written whole, the abort shows in
    // the parent as exit code 134, so the failed check is not lost silently.
    const int fd = open(failures_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) std::abort();
    const bool whole = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(fd);
    if (!whole) std::abort();
}

}  // namespace detail

namespace {

// The machine `s` names, booted; observed into `observe_dir` unless empty.
void boot_scenario(const Scenario& s, const std::string& observe_dir) {
    pc::MachineConfig cfg = s.machine;
    cfg.observe_dir = observe_dir;
    if (cfg.console.empty()) cfg.console = "none";
    pc::boot(cfg, s.script);
}

// In the child, in `dir`: `s` on its machine, to the process's end.
[[noreturn]] void run_scenario(const Scenario& s, const std::string& dir) {
    boot_scenario(s, dir + "/.observed");
    pc::machine().add_exit_hook([dir] {
        mkdir((dir + "/.observed").c_str(), 0755);
        std::ofstream f(dir + "/.observed/reports");
        for (const auto& [k, v] : child_reports) f << k << "=" << v << "\n";
    });
    if (s.body) s.body();
    pc::machine().end_process(0);
}

void report_failures(const Observed& o) {
    for (const Failure& f : o.failures)
        ADD_FAILURE_AT(f.file.c_str(), f.line) << detail::failure_text(f.what, f.actual, f.expected);
}

}  // namespace

Observed run(const Scenario& s, std::source_location where) {
    Observed o = in_child(s, [&s](const std::string& dir) {
        failures_path = dir + "/" + kFailures;
        run_scenario(s, dir);
    });
    report_failures(o);
    check_exit(s, o, where);
    return o;
}

Observed run_in_turn(const Scenario& first, const Scenario& s, std::source_location where) {
    Observed o = in_child(s, [&first, &s](const std::string& dir) {
        failures_path = dir + "/" + kFailures;
        const std::string first_dir = dir + "/.first";
        if (mkdir(first_dir.c_str(), 0755) != 0 || chdir(first_dir.c_str()) != 0) _exit(97);
        write_files(first_dir, first.files);
        boot_scenario(first, "");
        if (first.body) first.body();
        dk_power_on_reset();
        pc::power_on_reset();
        child_reports.clear();
        if (chdir(dir.c_str()) != 0) _exit(96);
        run_scenario(s, dir);
    });
    report_failures(o);
    check_exit(s, o, where);
    return o;
}

Observed run_binary(const Scenario& s, std::source_location where) {
    Observed o = in_child(s, [&s](const std::string& dir) {
        setenv("DOORKIT_CLOCK", s.machine.simulated ? "sim" : "real", 1);
        setenv("DOORKIT_OBSERVE", (dir + "/.observed").c_str(), 1);
        setenv("DOORKIT_CONSOLE", "none", 1);
        if (s.machine.log_ports) setenv("DOORKIT_LOG_PORTS", "1", 1);
        if (!s.machine.start.empty()) setenv("DOORKIT_SIM_START", s.machine.start.c_str(), 1);
        for (const auto& [k, v] : s.env) setenv(k.c_str(), v.c_str(), 1);
        const char* program = s.program.empty() ? PELMORAX_BINARY : s.program.c_str();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const auto& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The program starts with the signal mask a board gives it: none
        // held (this process holds the kit's, linked into it), but the
        // scenario's, which stay pending across exec, so that the program
        // meets them in its first instant.
        sigset_t held;
        sigemptyset(&held);
        for (int sig : s.pending_signals) sigaddset(&held, sig);
        sigprocmask(SIG_SETMASK, &held, nullptr);
        for (int sig : s.pending_signals) kill(getpid(), sig);
        execv(program, argv.data());
    });
    check_exit(s, o, where);
    return o;
}

}  // namespace scenario
