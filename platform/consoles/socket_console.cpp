#include "platform/consoles/socket_console.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "platform/charset/cp437.h"
#include "platform/consoles/socket_file.h"
#include "platform/pc_host.h"
#include "platform/terminal/console_protocol.h"
#include "platform/terminal/screen_painter.h"
#include "platform/terminal/sysop_keys.h"
#include "platform/time/clock.h"

namespace pc {

namespace {

namespace proto = console_protocol;

constexpr uint64_t kFrameNs = 40'000'000;   // at most 25 frames a second, as on the terminal console
constexpr uint64_t kLookNs = 10'000'000;    // keys reach a main line that never waits
// Where the host cannot signal a connection (no O_ASYNC), the listener is
// looked at after every wait and ten times a second by a door that never
// waits.
constexpr uint64_t kListenLookNs = 100'000'000;
constexpr uint64_t kListenPauseNs = 1'000'000'000;  // after a failed accept (no descriptor left)
constexpr size_t kMostViewers = 16;
constexpr size_t kReadChunk = 4096;
// Per viewer and look, some 400 KB a second: far more than anyone types or
// pastes. A flood from one holds up no other, and waits for that viewer's
// next look, so that decoding it takes a small share of the door's time.
constexpr size_t kReadBudget = 4096;
constexpr size_t kProgramOutputHeld = 65536;  // then the program waits for its viewer to read
constexpr size_t kTypedForProgramHeld = 4096;  // typed for a program that does not read: more is dropped
constexpr size_t kCompactAt = 65536;
// The longest the door's end waits for viewers that are behind to take its
// last frame; whatever one has not taken then is given up.
constexpr int kLastFrameWaitMs = 250;

std::deque<std::string> notes;

// A viewer is connecting: the host says so with SIGIO, so that a door with no
// viewer makes no call for its listener at a wake-up; the listener is in the
// poll set still, so a connection that came just before a wait ends it.
volatile std::sig_atomic_t connecting = 0;

void on_connecting(int) { connecting = 1; }

// Asks the host for SIGIO on `fd`'s connections; false when it will not.
bool signal_connections(int fd) {
    struct sigaction sa {};
    sa.sa_handler = on_connecting;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && sigaction(SIGIO, &sa, nullptr) == 0 && fcntl(fd, F_SETOWN, getpid()) == 0 &&
           fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

std::string two(int n) {
    char b[4];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

std::string date_time(const DateTime& t) {
    return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" + two(t.minute) +
           ":" + two(t.second);
}

uint64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

std::string time_of_day(const DateTime& t) { return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second); }

// Drop-file text for a viewer's UTF-8 terminal.
std::string utf8_of(const std::string& cp437) {
    std::string out;
    for (char c : cp437) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80)
            out += c;
        else
            out += cp437_glyph(b);
    }
    return out;
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Said on standard error and kept for the call log.
void say(const std::string& path, const std::string& what) {
    host_report(("Console " + path + ": " + what).c_str());
    notes.push_back("console " + path + ": " + what);
}

class SocketConsole final : public Console {
public:
    SocketConsole(const ConsoleLink& link, int listen_fd, std::string path, proto::Info info)
        : link_(link), listen_fd_(listen_fd), path_(std::move(path)), info_(std::move(info)),
          signalled_(signal_connections(listen_fd)) {
        // One may have come before the signal was asked for.
        connecting = 1;
    }

    ~SocketConsole() override { shutdown(); }

    void service(uint64_t now) override {
        now_ = now;
        const bool look = waited_ || (!viewers_.empty() && now >= next_look_ns_);
        const bool listen = signalled_ ? connecting != 0 : look || now >= next_listen_ns_;
        if (listen && now >= listen_paused_until_) {
            next_listen_ns_ = now + kListenLookNs;
            accept_viewers();
        }
        if (look) {
            waited_ = false;
            next_look_ns_ = now + kLookNs;
            for (auto& v : viewers_)
                if (now >= v->paused_until) read_from(*v);
            relay_program();
        }
        for (auto& v : viewers_)
            if (v->decoder && now >= v->decoder->deadline()) took_keys(*v, v->decoder->expire(link_.keyboard));
        if (now >= next_frame_ns_) draw_frames(now);
        for (auto& v : viewers_)
            if (v->pending() && (look || v->fresh)) flush(*v);
        drop_gone();
    }

    uint64_t next_deadline_ns() const override {
        uint64_t due = UINT64_MAX;
        for (const auto& v : viewers_) {
            if (v->decoder) due = std::min(due, v->decoder->deadline());
            if (v->paused_until > now_) due = std::min(due, v->paused_until);
            if (ready_for_frame(*v) && v->painter->dirty(link_.screen)) due = std::min(due, next_frame_ns_);
        }
        return due;
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        if (listen_fd_ < 0) return;
        // The listener is left out only while descriptors are short, so
        // that its readiness does not end every wait.
        if (now_ >= listen_paused_until_) fds.push_back(pollfd{listen_fd_, POLLIN, 0});
        for (const auto& v : viewers_) {
            // A viewer being closed is not read any more: what it still
            // sends must not end every wait.
            // One whose flood has had its share of this look is not
            // read until its next.
            const bool reading = v->stage != Stage::closing && now_ >= v->paused_until;
            const short events = static_cast<short>((reading ? POLLIN : 0) | (v->pending() ? POLLOUT : 0));
            if (events) fds.push_back(pollfd{v->fd, events, 0});
        }
        if (pty_master_ >= 0) {
            const Viewer* v = find(lent_to_);
            short events = 0;
            if (v && v->pending() < kProgramOutputHeld) events |= POLLIN;
            if (!to_program_.empty()) events |= POLLOUT;
            if (events) fds.push_back(pollfd{pty_master_, events, 0});
        }
        waited_ = true;
    }

    // The door's end: each viewer gets the last frame and the end of the
    // drawing, as the terminal console leaves its terminal; one that is
    // behind, a while to take them. Then the socket file goes.
    void shutdown() override {
        if (listen_fd_ < 0) return;
        close_program_terminal();
        for (auto& v : viewers_) {
            if (v->stage != Stage::watching) continue;
            if (v->restart_wanted) v->painter->restart(v->out);
            v->painter->leave(link_.screen, v->out);
        }
        flush_within(kLastFrameWaitMs);
        for (auto& v : viewers_) close(v->fd);
        viewers_.clear();
        close(listen_fd_);
        listen_fd_ = -1;
        remove_console_socket();
    }

    void lend(int& in_fd, int& out_fd) override {
        in_fd = out_fd = -1;
        Viewer* v = key_owner();
        if (!v || v->stage != Stage::watching || lent_to_ || !open_program_terminal(*v)) return;
        // The viewer's terminal as the program finds it, before the program
        // draws anything.
        v->painter->lend(link_.screen, v->out);
        flush(*v);
        lent_to_ = v->id;
        in_fd = out_fd = pty_slave_;
    }

    void take_back() override {
        if (!lent_to_) return;
        relay_program();  // the program's last words
        close_program_terminal();
        Viewer* v = find(lent_to_);
        lent_to_ = 0;
        to_program_.clear();
        if (!v || v->stage != Stage::watching) return;
        v->painter->restart(v->out);
        v->painter->frame(link_.screen, v->out);
        flush(*v);
    }

    bool made_for_program() const override { return true; }

private:
    enum class Stage { hello, watching, closing };

    struct Viewer final : proto::ViewerSink {
        Viewer(SocketConsole& c, uint64_t viewer_id, int viewer_fd) : console(c), id(viewer_id), fd(viewer_fd) {}

        // Only a viewer still watching acts: what follows its detach in the
        // same read is nothing.
        void keys(const uint8_t* data, size_t size) override {
            if (stage == Stage::watching) console.typed(*this, data, size);
        }
        void resize(int r, int c) override {
            if (stage == Stage::watching) console.resized(*this, r, c);
        }
        void detach() override {
            if (stage == Stage::watching) console.detached(*this);
        }

        size_t pending() const { return out.size() - out_at; }

        SocketConsole& console;
        const uint64_t id;
        const int fd;
        Stage stage = Stage::hello;
        std::string hello;
        proto::ViewerStream stream;
        std::unique_ptr<SysopKeys> decoder;
        std::unique_ptr<ScreenPainter> painter;
        int rows = 0, cols = 0;  // the viewer's terminal, as it says
        std::string out;         // for the viewer, from out_at on
        size_t out_at = 0;
        bool fresh = false;      // out has grown since the last flush
        bool gone = false;
        bool restart_wanted = false;  // its next frame draws its cleared terminal whole
        uint64_t paused_until = 0;    // its flood waits until then

    };

    bool ready_for_frame(const Viewer& v) const {
        return v.stage == Stage::watching && !v.pending() && v.id != lent_to_;
    }

    Viewer* find(uint64_t id) const {
        for (const auto& v : viewers_)
            if (v->id == id) return v.get();
        return nullptr;
    }

    // Until the listener has none left, or a pass's share has been taken
    // (the signal's flag then stays up for the next pass).
    void accept_viewers() {
        connecting = 0;
        for (size_t i = 0; i < kMostViewers; ++i) {
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN) {
                    listen_paused_until_ = now_ + kListenPauseNs;
                    connecting = 1;
                }
                return;
            }
            ucred cred{};
            socklen_t len = sizeof cred;
            const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
            if (!known || (cred.uid != geteuid() && cred.uid != 0)) {
                close(fd);
                refused(known, cred);
                continue;
            }
            if (viewers_.size() >= kMostViewers) {
                close(fd);
                say(path_, "a viewer was turned away: " + std::to_string(kMostViewers) + " are attached already");
                continue;
            }
            viewers_.push_back(std::make_unique<Viewer>(*this, ++last_id_, fd));
        }
        connecting = 1;
    }

    void refused(bool known, const ucred& cred) {
        const std::string who = known ? "uid " + std::to_string(cred.uid) + " (pid " + std::to_string(cred.pid) + ")"
                                      : "a peer of unknown credentials";
        host_report(("Console " + path_ + ": refused " + who + ": only the door's own user and root may attach").c_str());
        notes.push_back("console " + path_ + ": refused " + who + " at " + time_of_day(link_.clock.local_time()));
    }

    void read_from(Viewer& v) {
        for (size_t budget = kReadBudget; !v.gone && v.stage != Stage::closing;) {
            if (budget == 0) {
                v.paused_until = now_ + kLookNs;
                return;
            }
            uint8_t buf[kReadChunk];
            const ssize_t n = recv(v.fd, buf, std::min(sizeof buf, budget), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) {
                v.gone = true;
                return;
            }
            budget -= static_cast<size_t>(n);
            take(v, buf, static_cast<size_t>(n));
        }
    }

    void take(Viewer& v, const uint8_t* data, size_t size) {
        size_t at = 0;
        if (v.stage == Stage::hello) {
            while (at < size && data[at] != '\n') v.hello += static_cast<char>(data[at++]);
            if (v.hello.size() > proto::kMaxHelloBytes) v.gone = true;
            if (at == size || v.gone) return;
            ++at;
            greet(v);
        }
        if (v.stage == Stage::watching && at < size) v.stream.feed(data + at, size - at, v);
    }

    void greet(Viewer& v) {
        proto::Hello hello;
        if (!proto::parse_hello(v.hello, hello)) {
            v.gone = true;
            return;
        }
        if (hello.kind == proto::Hello::Kind::list) {
            append(v, proto::info_line(info_));
            v.stage = Stage::closing;
            return;
        }
        v.rows = hello.rows;
        v.cols = hello.cols;
        v.decoder = std::make_unique<SysopKeys>();
        v.painter = std::make_unique<ScreenPainter>(hello.rows, hello.cols, link_.screen.bells);
        v.stage = Stage::watching;
        // The whole screen at once, not at the next frame.
        v.painter->enter(v.out);
        v.painter->frame(link_.screen, v.out);
        v.fresh = true;
    }

    void typed(Viewer& v, const uint8_t* data, size_t size) {
        if (v.id == lent_to_) {
            const size_t room = kTypedForProgramHeld - std::min(kTypedForProgramHeld, to_program_.size());
            to_program_.append(reinterpret_cast<const char*>(data), std::min(room, size));
            return;
        }
        // Another viewer's program has the keyboard meanwhile.
        if (lent_to_) return;
        took_keys(v, v.decoder->push(link_.keyboard, data, size, now_));
    }

    // Whose each key in the keyboard buffer is, so that F5 runs its program
    // for the viewer that pressed it: the owners of the keys still in the
    // buffer and of the last one taken.
    void took_keys(const Viewer& v, size_t count) {
        for (size_t i = 0; i < count; ++i) key_owners_.push_back(v.id);
        while (key_owners_.size() > link_.keyboard.keys_waiting() + 1) key_owners_.pop_front();
    }

    Viewer* key_owner() {
        const size_t waiting = link_.keyboard.keys_waiting();
        if (key_owners_.size() <= waiting) return nullptr;
        return find(key_owners_[key_owners_.size() - waiting - 1]);
    }

    void resized(Viewer& v, int rows, int cols) {
        v.rows = rows;
        v.cols = cols;
        if (v.id == lent_to_) {
            winsize ws{};
            ws.ws_row = static_cast<unsigned short>(rows);
            ws.ws_col = static_cast<unsigned short>(cols);
            ioctl(pty_master_, TIOCSWINSZ, &ws);
            v.painter->resize(rows, cols);
            return;
        }
        // Drawn whole at its next frame, however many sizes come first.
        v.painter->resize(rows, cols);
        v.restart_wanted = true;
    }

    void detached(Viewer& v) {
        // Its program loses its terminal, as on a hang-up.
        if (v.id == lent_to_) close_program_terminal();
        if (v.restart_wanted) v.painter->restart(v.out);
        v.painter->leave(link_.screen, v.out);
        v.fresh = true;
        v.stage = Stage::closing;
    }

    void draw_frames(uint64_t now) {
        bool drew = false;
        for (auto& v : viewers_) {
            if (!ready_for_frame(*v) || !v->painter->dirty(link_.screen)) continue;
            if (v->restart_wanted) v->painter->restart(v->out);
            v->restart_wanted = false;
            v->painter->frame(link_.screen, v->out);
            v->fresh = true;
            drew = true;
        }
        if (drew) next_frame_ns_ = now + kFrameNs;
    }

    void append(Viewer& v, const std::string& bytes) {
        v.out += bytes;
        v.fresh = true;
    }

    // Sends what the socket takes now; the rest waits for the next look.
    void flush(Viewer& v) {
        v.fresh = false;
        while (v.pending() && !v.gone) {
            const ssize_t n = send(v.fd, v.out.data() + v.out_at, v.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                v.out_at += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else {
                v.gone = true;
            }
        }
        if (!v.pending()) {
            v.out.clear();
            v.out_at = 0;
            if (v.stage == Stage::closing) v.gone = true;
        } else if (v.out_at >= kCompactAt) {
            v.out.erase(0, v.out_at);
            v.out_at = 0;
        }
    }

    // Every viewer's bytes, waiting at most `timeout_ms` in all for those
    // that are behind.
    void flush_within(int timeout_ms) {
        const uint64_t until = monotonic_ms() + static_cast<uint64_t>(timeout_ms);
        for (;;) {
            std::vector<pollfd> behind;
            for (auto& v : viewers_) {
                flush(*v);
                if (v->pending() && !v->gone) behind.push_back(pollfd{v->fd, POLLOUT, 0});
            }
            const uint64_t now = monotonic_ms();
            if (behind.empty() || now >= until) return;
            poll(behind.data(), behind.size(), static_cast<int>(until - now));
        }
    }

    void drop_gone() {
        for (auto it = viewers_.begin(); it != viewers_.end();) {
            if (!(*it)->gone) {
                ++it;
                continue;
            }
            if ((*it)->id == lent_to_) close_program_terminal();
            close((*it)->fd);
            it = viewers_.erase(it);
        }
    }

    // --- A program's terminal: a pseudo-terminal relayed to one viewer.

    bool open_program_terminal(const Viewer& v) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        char name[64];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
            if (master >= 0) close(master);
            return false;
        }
        const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            close(master);
            return false;
        }
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(v.rows);
        ws.ws_col = static_cast<unsigned short>(v.cols);
        ioctl(slave, TIOCSWINSZ, &ws);
        pty_master_ = master;
        pty_slave_ = slave;
        return true;
    }

    void close_program_terminal() {
        if (pty_master_ >= 0) close(pty_master_);
        if (pty_slave_ >= 0) close(pty_slave_);
        pty_master_ = pty_slave_ = -1;
    }

    void relay_program() {
        if (pty_master_ < 0) return;
        Viewer* v = find(lent_to_);
        if (!v) return close_program_terminal();
        while (v->pending() < kProgramOutputHeld) {
            char buf[kReadChunk];
            const ssize_t n = read(pty_master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            v->out.append(buf, static_cast<size_t>(n));
            v->fresh = true;
        }
        while (!to_program_.empty()) {
            const ssize_t n = write(pty_master_, to_program_.data(), to_program_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            to_program_.erase(0, static_cast<size_t>(n));
        }
    }

    const ConsoleLink link_;
    int listen_fd_;
    const std::string path_;
    const proto::Info info_;
    std::vector<std::unique_ptr<Viewer>> viewers_;
    uint64_t last_id_ = 0;
    std::deque<uint64_t> key_owners_;
    uint64_t now_ = 0;
    bool waited_ = false;
    uint64_t next_look_ns_ = 0;
    uint64_t next_listen_ns_ = 0;
    uint64_t next_frame_ns_ = 0;
    uint64_t listen_paused_until_ = 0;
    const bool signalled_;  // the host signals connections (SIGIO)
    uint64_t lent_to_ = 0;  // the viewer whose program runs, or 0
    int pty_master_ = -1, pty_slave_ = -1;
    std::string to_program_;
};

}  // namespace

std::unique_ptr<Console> make_socket_console(const ConsoleLink& link, const std::string& pattern,
                                             const CallFacts& call) {
    const std::string path = console_socket_path(pattern, call.node);
    std::string problem;
    const int fd = listen_at(path, problem);
    if (fd < 0) {
        say(path, problem + "; this call has no console");
        return nullptr;
    }
    proto::Info info;
    info.node = trimmed(call.node);
    info.caller = utf8_of(trimmed(call.caller));
    info.program = utf8_of(trimmed(call.program));
    info.since = date_time(link.clock.local_time());
    info.pid = static_cast<long>(getpid());
    notes.push_back("console " + path + ": attach with doorkit-console " + path);
    return std::make_unique<SocketConsole>(link, fd, path, std::move(info));
}

bool take_console_note(std::string& line) {
    if (notes.empty()) return false;
    line = std::move(notes.front());
    notes.pop_front();
    return true;
}

}  // namespace pc
