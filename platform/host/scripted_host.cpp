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
// link; SEND=BYTES types the bytes; HANGUP closes it, as a caller or a pty's master going away.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "platform/host/host.h"
#include "platform/machine.h"

namespace pc {

namespace {

class ScriptedHost final : public Device {
public:
    ScriptedHost(Machine& m, const Script& s) : m_(m), script_(s.host), in_(s.peer_in), out_(s.peer_out) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (in_ >= 0 && getsockopt(in_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) {
            listener_ = in_;
            in_ = out_ = -1;
        }
        for (int fd : {in_, out_, listener_})
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::stable_sort(script_.begin(), script_.end(),
                         [](const HostEvent& a, const HostEvent& b) { return a.at_ns < b.at_ns; });
    }

    void service(uint64_t) override {
        if (listener_ >= 0 && in_ < 0) {
            in_ = out_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (in_ >= 0) {
                close(listener_);
                listener_ = -1;
            }
        }
        const uint64_t host_now = m_.clock().host_ns();
        while (next_ < script_.size() && script_[next_].at_ns <= host_now) act(script_[next_++].action, host_now);
        if (reading_) take(host_now);
    }

    uint64_t next_deadline_ns() const override {
        if (next_ >= script_.size()) return UINT64_MAX;
        const uint64_t host_now = m_.clock().host_ns();
        const uint64_t at = script_[next_].at_ns;
        return m_.clock().now_ns() + (at > host_now ? at - host_now : 0);
    }

    void observe(const std::string& dir) override {
        pace_ = 0;  // what the caller would still read, at whatever pace
        if (reading_) take(m_.clock().host_ns());
        std::ofstream(dir + "/caller.bin", std::ios::binary) << got_;
        std::ofstream(dir + "/reports", std::ios::app) << "host_ms=" << m_.clock().host_ns() / 1000000 << "\n";
    }

private:
    void act(const std::string& action, uint64_t host_now) {
        if (action == "HUP") kill(getpid(), SIGHUP);
        if (action == "INT") kill(getpid(), SIGINT);
        // A door that crashes there, for the tests of what it leaves behind.
        if (action == "SEGV") kill(getpid(), SIGSEGV);
        if (action == "ABRT") kill(getpid(), SIGABRT);
        if (action.rfind("SEND=", 0) == 0 && out_ >= 0) {
            const std::string bytes = action.substr(5);
            if (write(out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
        }
        if (action == "TERM") kill(getpid(), SIGTERM);
        // The sysop's terminal resized.
        if (action == "WINCH") kill(getpid(), SIGWINCH);
        if (action == "KILL") kill(getpid(), SIGKILL);
        if (action == "STALL") reading_ = false;
        if (action.rfind("READ", 0) == 0) {
            reading_ = true;
            pace_ = action.size() > 5 && action[4] == '=' ? std::strtoull(action.c_str() + 5, nullptr, 10) : 0;
            paced_since_ = host_now;
            paced_read_ = 0;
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
            got_.append(buf, static_cast<size_t>(n));
            paced_read_ += static_cast<uint64_t>(n);
        }
    }

    Machine& m_;
    std::vector<HostEvent> script_;
    size_t next_ = 0;
    int in_, out_;
    int listener_ = -1;
    bool reading_ = true;
    uint64_t pace_ = 0;  // bytes a second; 0: all there is
    uint64_t paced_since_ = 0, paced_read_ = 0;
    std::string got_;
};

}  // namespace

void attach_scripted_host(Machine& m, const Script& script) {
    if (script.host.empty() && script.peer_in < 0) return;
    m.add_device(std::make_unique<ScriptedHost>(m, script));
}

}  // namespace pc
