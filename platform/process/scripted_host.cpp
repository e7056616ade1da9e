// The scripted host of a real-line run: the board's signals to the door and
// the caller's side of the line, acted out inside the door process at given
// host times, so that a test of the real program on a real socket, pipe or
// pty is exact in time without waiting on the wall clock.
//
// Host time is machine time less what the machine skipped after SIGTERM, so
// a script keeps to the host's own timetable ("SIGTERM at 5 s, SIGKILL at
// 10 s") however fast the door hurries to its end. The caller's side is
// read at every safe point while the caller reads (what it got is observed
// as caller.bin), or at a pace with READ=BYTES_PER_SECOND, a caller on a slow
// link; SEND=BYTES types the bytes; HANGUP closes it, as a caller or a pty's master going away;
// DTR=0 and DTR=1 drop and raise the DTR of the caller's side where it is a
// serial port, which a null-modem cable carries to the door's DCD and DSR.
//
// WAIT=TEXT plays a caller who answers what they see: the actions after it
// are timed from the moment TEXT reached the caller. The caller's side is
// then watched while the machine waits, so that a door's prompt ends the
// wait at once and the moment is the one the prompt came, on either clock.
// What the caller got and when each action was done are written into the
// observation as they happen (caller.bin, host_events), so that a door
// killed on the way still leaves them.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "platform/pc_names.h"
#include "platform/process/scripted_host.h"
#include "platform/time/clock.h"

namespace pc {

namespace {

// %HH as the byte of that hexadecimal value; everything else as it is.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

constexpr uint64_t kUnknown = UINT64_MAX;
// Waits skipped in a hurry after which a door still running is stuck: a
// door that ends as it should skips its last pauses and time-outs, a
// minute or two at most.
constexpr uint64_t kStuckNs = 10 * 60 * 1000000000ull;

class ScriptedHost final : public Device {
public:
    ScriptedHost(Clock& clock, KeyboardLink& keyboard, const Script& s, const std::string& dir)
        : clock_(clock), keyboard_(keyboard), in_(s.peer_in), out_(s.peer_out) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (in_ >= 0 && getsockopt(in_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) {
            listener_ = in_;
            in_ = out_ = -1;
        }
        for (int fd : {in_, out_, listener_})
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Each action belongs to the WAIT before it (0: the start); within
        // one, the actions go by time.
        size_t anchor = 0;
        for (size_t i = 0; i < s.host.size(); ++i) {
            const HostEvent& e = s.host[i];
            actions_.push_back({e.at_ns, anchor, i, e.action});
            if (starts(e.action, "WAIT=")) {
                waits_.push_back({unescaped(e.action.substr(5)), e.at_ns, anchor, i});
                anchor = waits_.size();
            }
        }
        std::stable_sort(actions_.begin(), actions_.end(), [](const Action& a, const Action& b) {
            return a.anchor != b.anchor ? a.anchor < b.anchor : a.at_ns < b.at_ns;
        });
        anchors_.assign(waits_.size() + 1, kUnknown);
        anchors_[0] = 0;
        if (!dir.empty()) {
            mkdir(dir.c_str(), 0755);
            caller_file_ = open((dir + "/caller.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            events_file_ = open((dir + "/host_events").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
    }

    void service(uint64_t) override {
        if (listener_ >= 0 && in_ < 0) {
            in_ = out_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (in_ >= 0) {
                close(listener_);
                listener_ = -1;
            }
        }
        const uint64_t host_now = clock_.host_ns();
        // Host time stands while the door hurries to its end; one that has
        // skipped that much of its waits and still runs is stuck, and the
        // kills still to come come now, as a board's patience runs out.
        const Action* first_kill = nullptr;
        if (clock_.hurrying() && clock_.now_ns() - host_now >= kStuckNs)
            for (const Action& a : actions_)
                if (!a.done && a.action == "KILL" && anchors_[a.anchor] != kUnknown &&
                    (!first_kill || due(a) < due(*first_kill)))
                    first_kill = &a;
        // A wait met now may make the actions after it due now as well.
        do {
            for (Action& a : actions_) {
                if (a.done || anchors_[a.anchor] == kUnknown) continue;
                if (due(a) > host_now && &a != first_kill) continue;
                if (starts(a.action, "WAIT=")) continue;
                a.done = true;
                act(a, host_now);
            }
            if (reading_) take(host_now);
        } while (meet_waits(host_now));
    }

    uint64_t next_deadline_ns() const override {
        uint64_t at = UINT64_MAX;
        for (const Action& a : actions_) {
            if (a.done || anchors_[a.anchor] == kUnknown) continue;
            if (starts(a.action, "WAIT=")) {
                const Wait& w = waits_[wait_of(a)];
                if (w.matched_ns == kUnknown) continue;  // the caller's side wakes the machine for it
            }
            at = std::min(at, anchors_[a.anchor] + a.at_ns);
        }
        if (at == UINT64_MAX) return UINT64_MAX;
        const uint64_t host_now = clock_.host_ns(), now = clock_.now_ns();
        if (clock_.hurrying()) return std::min(now + (at > host_now ? at - host_now : 0), host_now + kStuckNs);
        return now + (at > host_now ? at - host_now : 0);
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        // While a wait looks for its text, what the door sends ends the wait.
        if (reading_ && in_ >= 0 && matching_ < waits_.size()) fds.push_back({in_, POLLIN, 0});
    }

    void observe(const std::string& dir) override {
        pace_ = 0;  // what the caller would still read, at whatever pace
        const uint64_t host_now = clock_.host_ns();
        if (reading_) take(host_now);
        // A text that came only as the door ended is seen, though nothing
        // can follow it now.
        meet_waits(host_now);
        record(host_now, "end");
        std::ofstream(dir + "/reports", std::ios::app) << "host_ms=" << host_now / 1000000 << "\n";
    }

private:
    struct Action {
        uint64_t at_ns;
        size_t anchor;  // the WAIT whose moment it is timed from, 0: the start
        size_t index;   // in the script as given
        std::string action;
        bool done = false;
    };
    struct Wait {
        std::string text;
        uint64_t at_ns;
        size_t anchor;
        size_t index;
        uint64_t matched_ns = kUnknown;  // when its text reached the caller
        uint64_t matched_at = 0;         // the caller's bytes up to the end of its text
    };

    uint64_t due(const Action& a) const { return anchors_[a.anchor] + a.at_ns; }

    size_t wait_of(const Action& a) const {
        for (size_t k = 0; k < waits_.size(); ++k)
            if (waits_[k].index == a.index) return k;
        return 0;
    }

    // A wait is met once its text has come and its own time too; the
    // actions after it are timed from then.
    bool meet_waits(uint64_t host_now) {
        bool met = false;
        for (size_t k = 0; k < waits_.size(); ++k) {
            const Wait& w = waits_[k];
            if (anchors_[k + 1] != kUnknown || anchors_[w.anchor] == kUnknown || w.matched_ns == kUnknown) continue;
            const uint64_t due = anchors_[w.anchor] + w.at_ns;
            if (due > host_now) continue;
            anchors_[k + 1] = std::max(due, w.matched_ns);
            for (Action& a : actions_)
                if (a.index == w.index) a.done = true;
            record(anchors_[k + 1], std::to_string(w.index), w.matched_at);
            met = true;
        }
        return met;
    }

    void act(const Action& a, uint64_t host_now) {
        const std::string& action = a.action;
        record(host_now, std::to_string(a.index));
        if (action == "HUP") kill(getpid(), SIGHUP);
        if (action == "INT") kill(getpid(), SIGINT);
        // A door that crashes there, for the tests of what it leaves behind.
        if (action == "SEGV") kill(getpid(), SIGSEGV);
        if (action == "ABRT") kill(getpid(), SIGABRT);
        if (starts(action, "SEND=") && out_ >= 0) {
            const std::string bytes = unescaped(action.substr(5));
            if (write(out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
        }
        if (starts(action, "KEY=")) keyboard_.press(static_cast<uint16_t>(std::strtoul(action.c_str() + 4, nullptr, 16)));
        if (action == "TERM") kill(getpid(), SIGTERM);
        // The sysop's terminal resized.
        if (action == "WINCH") kill(getpid(), SIGWINCH);
        if (action == "KILL") kill(getpid(), SIGKILL);
        if (action == "STALL") reading_ = false;
        if (starts(action, "READ")) {
            reading_ = true;
            pace_ = action.size() > 5 && action[4] == '=' ? std::strtoull(action.c_str() + 5, nullptr, 10) : 0;
            paced_since_ = host_now;
            paced_read_ = 0;
        }
        if ((action == "DTR=0" || action == "DTR=1") && out_ >= 0) {
            const int dtr = TIOCM_DTR;
            ioctl(out_, action == "DTR=1" ? TIOCMBIS : TIOCMBIC, &dtr);
        }
        if (action == "XOFF" && out_ >= 0) {
            const auto xoff = static_cast<char>(ascii::xoff);
            if (write(out_, &xoff, 1) != 1) return;
        }
        if (action == "HANGUP") {
            if (reading_) take(host_now);
            reading_ = false;
            if (in_ >= 0) close(in_);
            if (out_ >= 0 && out_ != in_) close(out_);
            if (listener_ >= 0) close(listener_);
            in_ = out_ = listener_ = -1;
        }
    }

    void take(uint64_t host_now) {
        if (in_ < 0) return;
        char buf[4096];
        for (;;) {
            size_t want = sizeof buf;
            if (pace_) {
                const uint64_t allowed = pace_ * (host_now - paced_since_) / 1000000000ull;
                if (allowed <= paced_read_) return;
                want = static_cast<size_t>(std::min<uint64_t>(want, allowed - paced_read_));
            }
            const ssize_t n = read(in_, buf, want);
            if (n <= 0) return;
            if (caller_file_ >= 0 && write(caller_file_, buf, static_cast<size_t>(n)) != n) {
                close(caller_file_);
                caller_file_ = -1;
            }
            for (ssize_t i = 0; i < n; ++i) look_for_text(static_cast<uint8_t>(buf[i]), host_now);
            paced_read_ += static_cast<uint64_t>(n);
        }
    }

    // The caller's bytes as a caller reads the text: escape sequences and
    // bells left out. Each wait's text is looked for after the last one's.
    void look_for_text(uint8_t b, uint64_t host_now) {
        ++got_;
        if (matching_ >= waits_.size()) return;
        constexpr uint8_t kEsc = 0x1B, kBell = 0x07;
        switch (escape_) {
            case Escape::none:
                if (b == kEsc) {
                    escape_ = Escape::started;
                    return;
                }
                if (b == kBell) return;
                break;
            case Escape::started:
                escape_ = b == '[' ? Escape::csi : Escape::none;
                return;
            case Escape::csi:
                if (b >= 0x40 && b <= 0x7E) escape_ = Escape::none;
                return;
        }
        Wait& w = waits_[matching_];
        window_ += static_cast<char>(b);
        if (window_.size() > w.text.size()) window_.erase(0, window_.size() - w.text.size());
        if (window_ != w.text) return;
        w.matched_ns = host_now;
        w.matched_at = got_;
        window_.clear();
        ++matching_;
    }

    // One line of host_events: the host time, the caller's bytes so far
    // (for a wait, up to its text) and the script's item, or "end".
    void record(uint64_t host_ns, const std::string& what) { record(host_ns, what, got_); }
    void record(uint64_t host_ns, const std::string& what, uint64_t at) {
        if (events_file_ < 0) return;
        const std::string line = std::to_string(host_ns) + " " + std::to_string(at) + " " + what + "\n";
        if (write(events_file_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            close(events_file_);
            events_file_ = -1;
        }
    }

    enum class Escape : uint8_t { none, started, csi };

    Clock& clock_;
    KeyboardLink& keyboard_;
    std::vector<Action> actions_;
    std::vector<Wait> waits_;
    std::vector<uint64_t> anchors_;  // host time of the start and of each wait met; kUnknown until then
    size_t matching_ = 0;            // the wait whose text is looked for
    std::string window_;             // the caller's last text, as long as that wait's
    Escape escape_ = Escape::none;
    uint64_t got_ = 0;               // bytes the caller got
    int in_, out_;
    int listener_ = -1;
    int caller_file_ = -1, events_file_ = -1;
    bool reading_ = true;
    uint64_t pace_ = 0;  // bytes a second; 0: all there is
    uint64_t paced_since_ = 0, paced_read_ = 0;
};

}  // namespace

std::unique_ptr<Device> make_scripted_host(Clock& clock, KeyboardLink& keyboard, const Script& script,
                                           const std::string& observe_dir) {
    if (script.host.empty() && script.peer_in < 0) return nullptr;
    return std::make_unique<ScriptedHost>(clock, keyboard, script, observe_dir);
}

}  // namespace pc
