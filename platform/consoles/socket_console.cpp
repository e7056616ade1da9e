// The console itself: its viewers looked at, paced and flushed at the
// machine's passes, and the sysop's terminal lent to a viewer for a program.
// Its other jobs are the listener's (viewer_listener.h), a viewer's
// (viewer.h), the program's terminal's (program_terminal.h), the socket
// file's (socket_file.h) and the notes' (console_notes.h).
#include "platform/consoles/socket_console.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "platform/charset/cp437.h"
#include "platform/consoles/console_notes.h"
#include "platform/consoles/frame_pacing.h"
#include "platform/consoles/program_terminal.h"
#include "platform/consoles/socket_file.h"
#include "platform/consoles/viewer.h"
#include "platform/consoles/viewer_listener.h"
#include "platform/devices/screen.h"
#include "platform/terminal/console_protocol.h"
#include "platform/time/clock.h"

namespace pc {

namespace {

namespace proto = console_protocol;

constexpr uint64_t kLookNs = 10'000'000;  // keys reach a main line that never waits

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

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class SocketConsole final : public Console, private Viewer::Events {
public:
    SocketConsole(const ConsoleLink& link, int listen_fd, std::string path, proto::Info info)
        : link_(link), listener_(listen_fd, std::move(path), link.reports, link.clock), info_(std::move(info)) {}

    ~SocketConsole() override { shutdown(); }

    void service(uint64_t now) override {
        now_ = now;
        const bool look = waited_ || (!viewers_.empty() && now >= next_look_ns_);
        std::vector<int> joined;
        listener_.take_viewers(now, look, viewers_.size(), joined);
        Viewer::Events& events = *this;
        for (int fd : joined) viewers_.push_back(std::make_unique<Viewer>(events, ++last_id_, fd));
        if (look) {
            waited_ = false;
            next_look_ns_ = now + kLookNs;
            for (auto& v : viewers_)
                if (now >= v->paused_until) v->read(now + kLookNs, info_, link_.screen);
            relay_program();
        }
        for (auto& v : viewers_)
            if (v->decoder && now >= v->decoder->deadline()) took_keys(*v, v->decoder->expire(link_.keyboard));
        if (frames_.due(now)) draw_frames(now);
        for (auto& v : viewers_)
            if (v->out.pending() && (look || v->fresh)) v->flush();
        drop_gone();
    }

    uint64_t next_deadline_ns() const override {
        uint64_t due = UINT64_MAX;
        for (const auto& v : viewers_) {
            if (v->decoder) due = std::min(due, v->decoder->deadline());
            if (v->paused_until > now_) due = std::min(due, v->paused_until);
            if (ready_for_frame(*v) && v->painter->dirty(link_.screen)) due = std::min(due, frames_.next_ns());
        }
        return due;
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        if (!listener_.is_open()) return;
        listener_.add_poll_fd(fds, now_);
        for (const auto& v : viewers_) {
            // A viewer being closed is not read any more: what it still
            // sends must not end every wait.
            // One whose flood has had its share of this look is not
            // read until its next.
            const bool reading = v->stage != Viewer::Stage::closing && now_ >= v->paused_until;
            const short events = static_cast<short>((reading ? POLLIN : 0) | (v->out.pending() ? POLLOUT : 0));
            if (events) fds.push_back(pollfd{v->fd, events, 0});
        }
        if (program_.is_open()) {
            const Viewer* v = find(lent_to_);
            program_.add_poll_fd(fds, v ? &v->out : nullptr);
        }
        waited_ = true;
    }

    // The door's end: each viewer gets the last frame and the end of the
    // drawing, as the terminal console leaves its terminal; one that is
    // behind, a while to take them. Then the socket file goes.
    void shutdown() override {
        if (!listener_.is_open()) return;
        program_.close();
        for (auto& v : viewers_) {
            if (v->stage != Viewer::Stage::watching) continue;
            if (v->restart_wanted) v->painter->restart(v->out.bytes());
            v->painter->leave(link_.screen, v->out.bytes());
        }
        flush_within(kLastFrameWaitMs);
        viewers_.clear();
        listener_.close();
    }

    void lend(int& in_fd, int& out_fd) override {
        in_fd = out_fd = -1;
        Viewer* v = key_owner();
        if (!v || v->stage != Viewer::Stage::watching || lent_to_ || !program_.open(v->rows, v->cols)) return;
        // The viewer's terminal as the program finds it, before the program
        // draws anything.
        v->painter->lend(link_.screen, v->out.bytes());
        v->flush();
        lent_to_ = v->id;
        in_fd = out_fd = program_.program_side();
    }

    void take_back() override {
        if (!lent_to_) return;
        relay_program();  // the program's last words
        program_.close();
        Viewer* v = find(lent_to_);
        lent_to_ = 0;
        if (!v || v->stage != Viewer::Stage::watching) return;
        v->painter->restart(v->out.bytes());
        v->painter->frame(link_.screen, v->out.bytes());
        v->flush();
    }

    bool made_for_program() const override { return true; }

private:
    bool ready_for_frame(const Viewer& v) const {
        return v.stage == Viewer::Stage::watching && !v.out.pending() && v.id != lent_to_;
    }

    Viewer* find(uint64_t id) const {
        for (const auto& v : viewers_)
            if (v->id == id) return v.get();
        return nullptr;
    }

    void typed(Viewer& v, const uint8_t* data, size_t size) override {
        if (v.id == lent_to_) return program_.type(data, size);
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

    void resized(Viewer& v, int rows, int cols) override {
        v.rows = rows;
        v.cols = cols;
        if (v.id == lent_to_) {
            program_.resize(rows, cols);
            v.painter->resize(rows, cols);
            return;
        }
        // Drawn whole at its next frame, however many sizes come first.
        v.painter->resize(rows, cols);
        v.restart_wanted = true;
    }

    void detached(Viewer& v) override {
        // Its program loses its terminal, as on a hang-up.
        if (v.id == lent_to_) program_.close();
        if (v.restart_wanted) v.painter->restart(v.out.bytes());
        v.painter->leave(link_.screen, v.out.bytes());
        v.fresh = true;
        v.stage = Viewer::Stage::closing;
    }

    void draw_frames(uint64_t now) {
        bool drew = false;
        for (auto& v : viewers_) {
            if (!ready_for_frame(*v) || !v->painter->dirty(link_.screen)) continue;
            if (v->restart_wanted) v->painter->restart(v->out.bytes());
            v->restart_wanted = false;
            v->painter->frame(link_.screen, v->out.bytes());
            v->fresh = true;
            drew = true;
        }
        if (drew) frames_.drew(now);
    }

    // Every viewer's bytes, waiting at most `timeout_ms` in all for those
    // that are behind.
    void flush_within(int timeout_ms) {
        const uint64_t until = monotonic_ms() + static_cast<uint64_t>(timeout_ms);
        for (;;) {
            std::vector<pollfd> behind;
            for (auto& v : viewers_) {
                v->flush();
                if (v->out.pending() && !v->gone) behind.push_back(pollfd{v->fd, POLLOUT, 0});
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
            if ((*it)->id == lent_to_) program_.close();
            it = viewers_.erase(it);
        }
    }

    void relay_program() {
        if (!program_.is_open()) return;
        Viewer* v = find(lent_to_);
        if (!v) return program_.close();
        if (program_.relay(v->out)) v->fresh = true;
    }

    const ConsoleLink link_;
    ViewerListener listener_;
    const proto::Info info_;
    std::vector<std::unique_ptr<Viewer>> viewers_;
    uint64_t last_id_ = 0;
    std::deque<uint64_t> key_owners_;
    uint64_t now_ = 0;
    bool waited_ = false;
    uint64_t next_look_ns_ = 0;
    FramePacer frames_;
    uint64_t lent_to_ = 0;  // the viewer whose program runs, or 0
    ProgramTerminal program_;
};

}  // namespace

std::unique_ptr<Console> make_socket_console(const ConsoleLink& link, const std::string& pattern,
                                             const CallFacts& call) {
    const std::string path = console_socket_path(pattern, call.node);
    std::string problem;
    const int fd = listen_at(path, problem);
    if (fd < 0) {
        say(link.reports, path, problem + "; this call has no console");
        return nullptr;
    }
    proto::Info info;
    info.node = trimmed(call.node);
    // The drop file's text, for a viewer's UTF-8 terminal.
    info.caller = utf8_of_cp437(trimmed(call.caller));
    info.program = utf8_of_cp437(trimmed(call.program));
    info.since = date_time(link.clock.local_time());
    info.pid = static_cast<long>(getpid());
    link.reports.note("console " + path + ": attach with doorkit-console " + path);
    return std::make_unique<SocketConsole>(link, fd, path, std::move(info));
}

}  // namespace pc
