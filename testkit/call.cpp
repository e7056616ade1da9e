// One call of a door's real program: a directory of its own, the caller's
// line a socket pair whose far end the door's scripted host plays (so that
// the caller answers what it sees at exact moments of the simulated clock),
// and what the call left, read back once the door has ended.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testkit/doorkit_test.h"
#include "testkit/internal.h"

// POSIX leaves this declaration to the program. The child walks it in run() to find the variables
// it must drop.
extern char** environ;

namespace doorkit_test {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A file that cannot be opened reads as an empty string, so callers that must tell it from an
// empty file pass exists.
std::string read_file(const std::string& path, bool* exists = nullptr) {
    std::ifstream f(path, std::ios::binary);
    if (exists) *exists = f.good();
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Makes each parent in turn, then the path itself: "/tmp/a/door" gives /tmp, /tmp/a and
// /tmp/a/door. The search starts at 1 so that the leading slash does not yield an empty name.
// Results of mkdir are ignored, as parents that are already there are the normal case.
void make_dirs(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void remove_tree(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            // lstat and not stat: a symbolic link to a directory is unlinked itself, and what it
            // points to outside the call's directory is left alone.
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(path);
            else
                unlink(path.c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// The child changes directory before it runs the door, so a relative program path has to be fixed
// while the old directory still holds. A bare name becomes a file in the current directory; PATH
// is not searched. When getcwd fails the path comes back unchanged.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// A host script's bytes: a comma (which ends an item), a percent sign and
// every byte outside printable ASCII as %HH.
std::string escaped(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        // Where plain char is signed, byte E9 would widen to FFFFFFE9 and the four-byte buffer
        // would cut it to "%FF".
        const auto c = static_cast<unsigned char>(ch);
        // The lower bound leaves out the space as well, so "a b,c" becomes "a%20b%2Cc".
        if (c > 0x20 && c < 0x7F && c != ',' && c != '%') {
            out += ch;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Cuts off any part of a millisecond, the unit in which the host's script is timed.
long long ms_of(Duration d) { return duration_cast<milliseconds>(d).count(); }

// What each item of the host's script stands for.
enum class Role { step, grace_kill, within_kill, limit_kill };
// One entry of the host's script, kept so that an event the door reports by number can be traced
// back to its step. The time counts from the anchor's expect when there is one, else from the
// start of the call. One step can give two items, such as a signal and the kill that backs it up.
struct Item {
    Duration at;
    std::string action;
    size_t step;
    Role role;
    size_t anchor = static_cast<size_t>(-1);  // the expect it is timed from; none: the start
};

// Words a step for the problem messages, close to how a test states it.
std::string describe(const Call::Step& s) {
    using K = Call::Step::Kind;
    std::string d;
    switch (s.kind) {
        case K::expect: d = "expect \"" + shown(s.text) + "\""; break;
        case K::send: d = "send \"" + shown(s.text) + "\""; break;
        case K::wait: d = "wait " + detail::duration_text(s.length); break;
        case K::key: d = "key " + s.text; break;
        case K::action: d = s.text + (s.text == "sigterm grace" ? " " + detail::duration_text(s.length) : ""); break;
        case K::ends_within: d = "ends within " + detail::duration_text(s.length); break;
    }
    if (s.at_time) d = "at " + detail::duration_text(s.at) + " " + d;
    return d;
}

// The grace form maps to a plain TERM, since run() adds its later KILL as a separate item.
// Whatever is not matched falls through to READ, which is how the "read" action of resume() gets
// its word.
std::string host_word(const std::string& action) {
    if (action == "hangup") return "HANGUP";
    if (action == "sighup") return "HUP";
    if (action == "sigterm" || action == "sigterm grace") return "TERM";
    if (action == "sigint") return "INT";
    if (action == "sigkill") return "KILL";
    if (action == "stall") return "STALL";
    return "READ";
}

}  // namespace

Call::Call(std::string door) : door_(std::move(door)) {}

Call& Call::option(std::string o) {
    options_.push_back(std::move(o));
    return *this;
}
Call& Call::argument(std::string a) {
    arguments_.push_back(std::move(a));
    return *this;
}
Call& Call::env(std::string name, std::string value) {
    env_[std::move(name)] = std::move(value);
    return *this;
}
Call& Call::file(std::string name, std::string bytes) {
    files_[std::move(name)] = std::move(bytes);
    return *this;
}
Call& Call::copy(std::string name, const std::string& from) {
    bool exists = false;
    std::string bytes = read_file(from, &exists);
    // A failed read does not stop the chain: the file is still added, empty, and the noted error
    // becomes a problem of the result when the call runs.
    if (!exists) errors_.push_back("copy " + name + ": cannot read " + from);
    return file(std::move(name), std::move(bytes));
}
Call& Call::dropfile(std::string name, std::string bytes, std::string path) {
    dropfile_name_ = std::move(name);
    dropfile_bytes_ = std::move(bytes);
    dropfile_path_ = std::move(path);
    return *this;
}
Call& Call::screen_size(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    return *this;
}
Call& Call::start(std::string date_time) {
    start_ = std::move(date_time);
    return *this;
}
Call& Call::limit(Duration simulated) {
    limit_ = simulated;
    return *this;
}
Call& Call::real_time_limit(std::chrono::seconds real) {
    real_limit_ = real;
    return *this;
}
Call& Call::keep(bool k) {
    keep_ = k;
    return *this;
}

// All the step-adding methods end here, which is where a pending at() is used up. It goes to one
// step only. An expect, a wait and an ends_within take their time from the steps around them, so a
// time given to one of these is noted as an error and the step is added without it.
Call& Call::step(Step s) {
    if (at_next_) {
        at_next_ = false;
        if (s.kind == Step::Kind::expect || s.kind == Step::Kind::wait || s.kind == Step::Kind::ends_within)
            errors_.push_back("at " + detail::duration_text(at_time_) + " comes before " + describe(s) +
                              ", which has no time of its own");
        else
            s.at_time = true, s.at = at_time_;
    }
    steps_.push_back(std::move(s));
    return *this;
}

Call& Call::expect(std::string text) { return step({Step::Kind::expect, std::move(text)}); }
Call& Call::send(std::string bytes) { return step({Step::Kind::send, std::move(bytes)}); }
Call& Call::wait(Duration d) {
    Step s{Step::Kind::wait, ""};
    s.length = d;
    return step(s);
}
// Adds no step itself; it holds the time until step() takes it for the next one. A second at()
// before then replaces the first.
Call& Call::at(Duration from_start) {
    at_next_ = true;
    at_time_ = from_start;
    return *this;
}
Call& Call::key(const std::string& name) {
    Step s{Step::Kind::key, name};
    // An unknown name is noted but the step is still added, so the numbers of later steps in
    // messages stay right.
    if (!detail::key_word(name, s.key_word)) errors_.push_back("key " + name + ": no such key");
    return step(s);
}
Call& Call::hangup() { return step({Step::Kind::action, "hangup"}); }
Call& Call::sighup() { return step({Step::Kind::action, "sighup"}); }
Call& Call::sigterm() { return step({Step::Kind::action, "sigterm"}); }
Call& Call::sigint() { return step({Step::Kind::action, "sigint"}); }
Call& Call::sigkill() { return step({Step::Kind::action, "sigkill"}); }
// The length travels with the step, and run() turns it into a TERM and a KILL that much later.
Call& Call::sigterm_grace(Duration grace) {
    Step s{Step::Kind::action, "sigterm grace"};
    s.length = grace;
    return step(s);
}
Call& Call::stall() { return step({Step::Kind::action, "stall"}); }
Call& Call::resume() { return step({Step::Kind::action, "read"}); }
// Sends nothing to the door when it is met in time. run() turns it into a KILL just past the limit
// and afterwards compares the end time with the step before.
Call& Call::ends_within(Duration d) {
    Step s{Step::Kind::ends_within, ""};
    s.length = d;
    return step(s);
}

// Turns the steps into one host script, sets up a directory, forks the door with the script in its
// environment, waits for it to end, then matches the events it recorded to the steps. A failure to
// set up is returned as a problem in the result and not thrown. The builder's own errors are
// copied in first, so they fail the verdict even if the door does well.
Result Call::run() const {
    Result r;
    r.steps_ = steps_;
    r.cols_ = cols_;
    r.rows_ = rows_;
    // -1 marks a step that has not happened; step_happened() rests on this, as 0 is a valid
    // offset.
    r.step_offsets_.assign(steps_.size(), -1);
    for (const std::string& e : errors_) r.problems_.push_back(e);
    for (const std::string& o : options_)
        if (o == "--charset=utf8") r.utf8_ = true;
    if (env_.count("DOORKIT_CHARSET") && env_.at("DOORKIT_CHARSET") == "utf8") r.utf8_ = true;

    // The host's script: the steps at a time from the start first, then the
    // steps in order, each expect starting a new count of time.
    std::vector<Item> absolute_items, in_order;
    // Waits are not items; they only add to this count. Expect "A", wait 2 s, send x, wait 1 s,
    // send y gives 0:WAIT=A, 2000:SEND=x and 3000:SEND=y, the last two counted from the moment A
    // was seen.
    Duration since_anchor{};
    size_t anchor = static_cast<size_t>(-1);
    bool last_absolute = false;
    Duration last_at{};
    // Files an item under its own clock: a step with a time from the start leaves the running
    // count out, any other gets the count so far and the current anchor. The extra sets a kill
    // later than its step on the same clock.
    const auto add = [&](const Step& s, size_t i, const std::string& action, Duration extra, Role role) {
        if (s.at_time)
            absolute_items.push_back({s.at + extra, action, i, role});
        else
            in_order.push_back({since_anchor + extra, action, i, role, anchor});
    };
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        switch (s.kind) {
            case Step::Kind::wait: since_anchor += s.length; break;
            case Step::Kind::expect:
                // The text is compared with what the door sends, so outside UTF-8 it is turned
                // into CP437 bytes first. A send below gets no such change and goes out byte for
                // byte.
                in_order.push_back({since_anchor, "WAIT=" + escaped(r.utf8_ ? s.text : detail::utf8_to_cp437(s.text)), i,
                                    Role::step, anchor});
                // What follows counts from this expect, so the waits before it must not be added
                // again. The last-step record is cleared too, or an ends_within right after the
                // expect would be timed from an earlier at() step.
                since_anchor = Duration{};
                anchor = i;
                last_absolute = false;
                last_at = Duration{};
                break;
            case Step::Kind::send: add(s, i, "SEND=" + escaped(s.text), Duration{}, Role::step); break;
            case Step::Kind::key: {
                char word[16];
                std::snprintf(word, sizeof word, "KEY=%04X", s.key_word);
                add(s, i, word, Duration{}, Role::step);
                break;
            }
            case Step::Kind::action:
                add(s, i, host_word(s.text), Duration{}, Role::step);
                // Both items share one base: after a wait of 5 s, a grace of 10 s gives 5000:TERM
                // and 15000:KILL.
                if (s.text == "sigterm grace") add(s, i, "KILL", s.length, Role::grace_kill);
                break;
            case Step::Kind::ends_within: {
                // Timed from the step before it, the ends_within itself
                // standing where that one stood.
                Step from = s;
                // Borrows the clock of the step before. With a hang-up at 10 s and ends within 5
                // s, the kill is set for 15001 ms from the start.
                from.at_time = last_absolute;
                from.at = last_at;
                // The extra millisecond lets a door that ends exactly on the limit get out before
                // the kill.
                add(from, i, "KILL", s.length + milliseconds(1), Role::within_kill);
                break;
            }
        }
        // Only steps that act on the door are remembered here; a wait changes the running count
        // and leaves this record alone.
        if (s.kind != Step::Kind::wait && s.kind != Step::Kind::expect && s.kind != Step::Kind::ends_within) {
            last_absolute = s.at_time;
            last_at = s.at;
        }
    }
    // The step index is one past the end because the limit belongs to no step; code that uses
    // item.step as an index has to check the role or the size first.
    absolute_items.push_back({limit_, "KILL", steps_.size(), Role::limit_kill});
    // From here the order is fixed: the door reports events by position in this list, so the host
    // string and the lookup further down must both follow it.
    std::vector<Item> items = absolute_items;
    items.insert(items.end(), in_order.begin(), in_order.end());
    std::string host;
    for (const Item& item : items) host += (host.empty() ? "" : ",") + std::to_string(ms_of(item.at)) + ":" + item.action;

    // The call's directory: the door's own, the node's with the drop file,
    // the observation and the call log.
    char tmpl[] = "/tmp/doorkit-test-XXXXXX";
    // mkdtemp writes the unique name into its argument, which is why the template is a local array
    // and not a string literal.
    const char* made = mkdtemp(tmpl);
    if (!made) {
        r.problems_.push_back(std::string("no directory for the call: ") + std::strerror(errno));
        return r;
    }
    const std::string dir = made;
    const std::string door_dir = dir + "/door", observed = dir + "/observed", log = dir + "/call.log";
    make_dirs(door_dir);
    for (const auto& [name, bytes] : files_) {
        const size_t slash = name.rfind('/');
        // A name may hold slashes, so "data/users.dat" needs its directory made under the door's
        // own before the write.
        if (slash != std::string::npos) make_dirs(door_dir + "/" + name.substr(0, slash));
        write_file(door_dir + "/" + name, bytes);
    }
    std::string dropfile_path;
    if (!dropfile_name_.empty()) {
        // Without a path of its own the drop file goes to node1, beside the door's directory and
        // not in it. A given path is taken from the call's directory as well.
        dropfile_path = dir + "/" + (dropfile_path_.empty() ? "node1/" + dropfile_name_ : dropfile_path_);
        make_dirs(dropfile_path.substr(0, dropfile_path.rfind('/')));
        write_file(dropfile_path, dropfile_bytes_);
        // Kept so that the content can be compared with what the door leaves behind.
        r.dropfile_before_ = dropfile_bytes_;
    }

    int line[2];
    // Close-on-exec keeps a door started at the same moment by another thread from carrying these
    // ends past its exec, where a stray copy would hide a hang-up.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
        r.problems_.push_back(std::string("no line for the caller: ") + std::strerror(errno));
        remove_tree(dir);
        return r;
    }
    const std::string program = absolute(door_);
    // The order is the door's command line: options, then the drop file's path if there is one,
    // then the remaining arguments.
    std::vector<std::string> args = {program};
    args.insert(args.end(), options_.begin(), options_.end());
    if (!dropfile_path.empty()) args.push_back(dropfile_path);
    args.insert(args.end(), arguments_.begin(), arguments_.end());

    // The door starts only once this process has let go of the caller's
    // end: a hang-up in the door's process is then the end's last close, so
    // the door sees it however soon on its clock it comes.
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        r.problems_.push_back(std::string("no pipe to start the door: ") + std::strerror(errno));
        close(line[0]);
        close(line[1]);
        remove_tree(dir);
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child drops its own copy of the writing end first, as otherwise the read below could
        // not see the end of the pipe if the parent went away.
        close(go[1]);
        char c;
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        // _exit and not exit: the child shares copies of the parent's stdio buffers and exit
        // handlers, and must not flush or run them.
        if (chdir(door_dir.c_str()) != 0) _exit(127);
        const int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive the exec while line[0]
        // itself is closed by it.
        dup2(line[0], 0);
        dup2(line[0], 1);
        dup2(err, 2);
        // The caller's end has to stay open across the exec under the same number, since
        // DOORKIT_PEER passes that number to the door.
        fcntl(line[1], F_SETFD, 0);
        // Nothing of the test's own settings reaches the door.
        std::vector<std::string> inherited;
        // The names are gathered first and removed afterwards, because unsetenv rearranges the
        // very array this loop is walking.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DOORKIT_", 8) == 0) inherited.emplace_back(*e, std::strcspn(*e, "="));
        for (const std::string& name : inherited) unsetenv(name.c_str());
        const std::map<std::string, std::string> settings = {
            {"DOORKIT_CLOCK", "sim"},          {"DOORKIT_SIM_START", start_},
            {"DOORKIT_OBSERVE", observed},     {"DOORKIT_CONSOLE", "none"},
            {"DOORKIT_LINE", "stdio"},         {"DOORKIT_LOG", log},
            {"DOORKIT_HOST", host},            {"DOORKIT_PEER", std::to_string(line[1])},
        };
        for (const auto& [k, v] : settings) setenv(k.c_str(), v.c_str(), 1);
        // Set after the settings above, so a test's own env() wins over any of them.
        for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        // The pointers lead into args, which must not change between here and the exec.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Signals as a board leaves them to a door, whatever the test's
        // runner held or ignored: dispositions and the mask survive exec.
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A pending alarm survives exec, so a door that spins without letting the simulated clock
        // move is still ended in real time. It needs the default SIGALRM action restored just
        // above.
        alarm(static_cast<unsigned>(real_limit_.count()));
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. The opening words are matched again after the door's end
        // to tell this from a door that itself exits with 127.
        const std::string why = "cannot run " + program + ": " + std::strerror(errno) + "\n";
        if (write(2, why.data(), why.size()) < 0) _exit(127);
        _exit(127);
    }
    // All three closes come before the start byte is written, which is what makes the door's copy
    // of the caller's end the last one.
    close(go[0]);
    close(line[0]);
    close(line[1]);
    // A byte, not the end of the pipe: a door forked meanwhile by another
    // thread holds a copy of this end until it execs.
    const char start = 1;
    if (write(go[1], &start, 1) != 1) r.problems_.push_back(std::string("cannot start the door: ") + std::strerror(errno));
    close(go[1]);
    int status = 0;
    // The test on pid matters: after a failed fork it is -1, and waitpid(-1) would collect some
    // other child of the test runner. A wait cut short by a signal is taken up again.
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid < 0) r.problems_.push_back(std::string("cannot start the door: ") + std::strerror(errno));
    // A door ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    r.exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;

    // What the call left.
    r.stderr_ = read_file(dir + "/stderr");
    r.caller_bytes_ = read_file(observed + "/caller.bin");
    r.call_log_ = read_file(log);
    if (!dropfile_path.empty()) r.dropfile_after_ = read_file(dropfile_path, &r.dropfile_exists_);
    // Only regular files directly in the door's directory are collected; those in subdirectories
    // are not read back.
    if (DIR* d = opendir(door_dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            struct stat st {};
            if (stat((door_dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                r.files_[name] = read_file(door_dir + "/" + name);
        }
        closedir(d);
    }
    bool seen = false;
    // If the door left no screen file, the local screen is a blank one of 25 by 80 and local_seen_
    // stays false. A missing cursor file leaves row and column at 0.
    const std::string cells = read_file(observed + "/screen.bin", &seen);
    int cursor_row = 0, cursor_col = 0;
    std::istringstream(read_file(observed + "/cursor")) >> cursor_row >> cursor_col;
    r.local_seen_ = seen;
    r.local_screen_ = seen ? detail::local_screen(cells, cursor_row, cursor_col) : Screen(25, 80);
    // The caller's screen is not recorded by the door; it is rebuilt by replaying the bytes the
    // caller received.
    r.caller_screen_ = render(r.caller_bytes_, cols_, rows_, r.utf8_);

    // When each step happened: "HOST_NS CALLER_BYTES ITEM" per action and
    // met wait, "... end" when the door ended of itself.
    std::vector<Duration> when(steps_.size(), Duration{-1});
    // Both lists run parallel to items and not to steps, since kills that belong to a step have to
    // be told from the step itself.
    std::vector<bool> fired(items.size(), false);
    std::vector<Duration> fired_at(items.size(), Duration{-1});
    std::istringstream events(read_file(observed + "/host_events"));
    long long ns = 0, offset = 0;
    std::string what;
    // A line such as "12000000 345 2" says that item 2 took place at 12 ms, when the caller had
    // received 345 bytes.
    while (events >> ns >> offset >> what) {
        if (what == "end") {
            r.ended_at_ = Duration(ns);
            continue;
        }
        const size_t index = std::strtoul(what.c_str(), nullptr, 10);
        // An index outside the list is skipped, not trusted.
        if (index >= items.size()) continue;
        fired[index] = true;
        fired_at[index] = Duration(ns);
        const Item& item = items[index];
        // Only the item that is the step itself marks it as happened; a kill added for the same
        // step does not. The first event wins, so a repeat cannot move the offset.
        if (item.role == Role::step && item.step < steps_.size() && r.step_offsets_[item.step] < 0) {
            r.step_offsets_[item.step] = offset;
            when[item.step] = Duration(ns);
        }
    }
    // The waits and the time limits that only steps around them have.
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        // A wait has no event, so it counts as reached when the step before it was. After another
        // wait it copies that one's offset, and a -1 is carried along the whole row of waits.
        const bool before_happened = i == 0 || r.step_happened(i - 1) || steps_[i - 1].kind == Step::Kind::wait;
        if (s.kind == Step::Kind::wait && before_happened) r.step_offsets_[i] = i ? r.step_offsets_[i - 1] : 0;
        // A wait takes the time of the step before it, so an ends_within behind it is measured
        // from that step. A wait that opens the script keeps -1, having nothing to copy.
        if (s.kind == Step::Kind::wait && i && r.step_offsets_[i] >= 0) when[i] = when[i - 1];
    }
    // The first step that did not happen: an expected text that never
    // came, or a step the door did not stay for.
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        // Waits and ends_within are passed over here; the latter is judged with the kills below.
        if (r.step_happened(i) || s.kind == Step::Kind::wait || s.kind == Step::Kind::ends_within) continue;
        if (s.kind == Step::Kind::expect)
            r.problems_.push_back("the caller never saw \"" + shown(s.text) + "\" (step " + std::to_string(i + 1) + ")");
        else if (r.ended_at_.count() >= 0)
            r.problems_.push_back("the door had ended before step " + std::to_string(i + 1) + " (" + describe(s) +
                                  ") could happen");
        else
            r.problems_.push_back("step " + std::to_string(i + 1) + " (" + describe(s) + ") never happened");
        // One report is enough, as the steps after the first missed one mostly failed because of
        // it.
        break;
    }
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        if (item.role == Role::limit_kill && fired[k])
            r.problems_.push_back("the call was still going on after " + detail::duration_text(limit_) +
                                  " of simulated time, the test's limit, and was killed");
        if (item.role == Role::grace_kill && fired[k])
            r.problems_.push_back("the door did not end within the " + detail::duration_text(steps_[item.step].length) +
                                  " after SIGTERM (step " + std::to_string(item.step + 1) +
                                  ") and was killed by SIGKILL, as a board does");
        // Three outcomes: the kill fired, the door ended by itself but too late, or it ended in
        // time. The second covers the gap the extra millisecond leaves: with a limit of 5 s, an
        // end after 5.0005 s comes before the kill and is still late.
        if (item.role == Role::within_kill) {
            const Step& s = steps_[item.step];
            const std::string after = item.step ? describe(steps_[item.step - 1]) : "the start";
            if (fired[k]) {
                r.problems_.push_back("the door should end within " + detail::duration_text(s.length) + " of " + after +
                                      " (step " + std::to_string(item.step + 1) +
                                      "), but it was still running then and was killed");
            } else if (item.step && when[item.step - 1].count() >= 0 && r.ended_at_.count() >= 0 &&
                       r.ended_at_ - when[item.step - 1] > s.length) {
                r.problems_.push_back("the door should end within " + detail::duration_text(s.length) + " of " + after +
                                      ", but it ended " +
                                      detail::duration_text(r.ended_at_ - when[item.step - 1]) + " after it");
            } else if (r.ended_at_.count() >= 0) {
                // The step has no event of its own, so meeting the limit is recorded here, with
                // all the caller's bytes as its offset.
                r.step_offsets_[item.step] = static_cast<int64_t>(r.caller_bytes_.size());
            }
        }
    }
    // A kill before its time: the door's time stood still while it was
    // told to end, and it went on through the waits it skipped.
    for (size_t k = 0; k < items.size(); ++k) {
        if (!fired[k] || items[k].role == Role::step) continue;
        // Items without an anchor count from the start, as the -1 index is never below the size.
        // If the anchor's expect was not met its time is -1, and the check below is skipped.
        const Duration from = items[k].anchor < steps_.size() ? when[items[k].anchor] : Duration{};
        // Example: a kill set 5001 ms after an expect met at 10 s is due at 15.001 s, so one seen
        // at 12 s came early.
        if (from.count() >= 0 && fired_at[k] < from + items[k].at)
            r.problems_.push_back("it went on running after it was told to end (a hang-up or a signal), through ten "
                                  "minutes of the waits its end skips, before it was killed");
    }
    // A SIGALRM alone is not enough: the door must also have left no end event, or it had finished
    // its work before the signal.
    if (r.exit_code_ == 128 + SIGALRM && r.ended_at_.count() < 0)
        r.problems_.push_back("the door was still running after " + std::to_string(real_limit_.count()) +
                              " s of real time and was stopped: it goes on without waiting for anything (does it "
                              "carry on once DUMP_USER is set?)");
    // The code 127 could be the door's own, so the message written by the child after a failed
    // exec has to be there too. Its newline is cut off, as verdict() adds one to each problem.
    if (r.exit_code_ == 127 && r.stderr_.rfind("cannot run ", 0) == 0) r.problems_.push_back(r.stderr_.substr(0, r.stderr_.size() - 1));

    if (keep_)
        r.directory_ = dir;
    else
        remove_tree(dir);
    return r;
}

// Any problem fails the call. The text lists them in the order run() found them, one a line,
// followed by the caller's last screen.
Verdict Result::verdict() const {
    if (problems_.empty()) return {};
    std::string m;
    for (const std::string& p : problems_) m += p + "\n";
    m += "the caller's screen at the end:\n" + caller_screen_.printed();
    return Verdict{false, m};
}

std::string Result::caller_text() const { return detail::text_of(caller_bytes_); }

// An index past the last step counts as not happened, so the methods below can be asked about any
// number.
bool Result::step_happened(size_t i) const { return i < step_offsets_.size() && step_offsets_[i] >= 0; }

// Replays only the bytes received up to the step, which gives the screen as it stood then. A step
// that did not happen gives the final screen, so check step_happened() first where the difference
// matters.
Screen Result::screen_at_step(size_t i) const {
    if (!step_happened(i)) return caller_screen_;
    return render(std::string_view(caller_bytes_).substr(0, static_cast<size_t>(step_offsets_[i])), cols_, rows_, utf8_);
}

std::string Result::caller_bytes_at_step(size_t i) const {
    if (!step_happened(i)) return caller_bytes_;
    return caller_bytes_.substr(0, static_cast<size_t>(step_offsets_[i]));
}

// Looks for an expect with exactly this text, and the first one wins when the text is expected
// twice. Without a match the final screen comes back.
Screen Result::screen_when(std::string_view text) const {
    for (size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].kind == Call::Step::Kind::expect && steps_[i].text == text) return screen_at_step(i);
    return caller_screen_;
}

}  // namespace doorkit_test
