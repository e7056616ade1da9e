#include "platform/consoles/tty_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/consoles/frame_pacing.h"
#include "platform/devices/screen.h"
#include "platform/process/descriptors.h"
#include "platform/process/signals.h"
#include "platform/process/terminal_modes.h"
#include "platform/process/unblocked_output.h"
#include "platform/terminal/screen_painter.h"
#include "platform/terminal/sysop_keys.h"

namespace pc {

namespace {

constexpr uint64_t kLookNs = 10'000'000;   // keys reach a main line that never waits
constexpr size_t kReadChunk = 4096;
// Key bytes taken at one look, some 400 KB a second: far more than anyone
// types or pastes. A flood (a program writing to the terminal, a paste of
// megabytes) waits for the next look, so that decoding it takes a small
// share of the door's time, and the keyboard buffer drops what it has no
// room for.
constexpr size_t kReadBudget = 4096;

// --- Terminal modes, put back from any exit path --------------------------
// Kept in plain statics so that the signal handlers may reach them.

TerminalModes terminal_modes;
// The terminal as the console writes it: never waiting for it (its reader,
// a terminal emulator or an ssh session, may stop reading at any time).
UnblockedOutput terminal_out;
volatile std::sig_atomic_t resized = 0;
// Terminal row (from 0) of the last row the door wrote, below which the
// cursor is left at the end.
volatile std::sig_atomic_t leave_row = Screen::rows - 1;

// Safe in a signal handler: only write, tcsetattr, fcntl and close.
void give_terminal_back() {
    if (!terminal_modes.changed()) return;
    char seq[ScreenPainter::kLeaveBytes];
    terminal_out.write_now(seq, ScreenPainter::leave_sequence(seq, leave_row));
    terminal_modes.give_back();
    terminal_out.release();
}

void on_ending_signal(int sig) {
    give_terminal_back();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_resize(int) { resized = 1; }

// The handler is taken back as it runs (SA_RESETHAND), and set again by the
// pass that sees the flag: however fast SIGWINCH comes (a terminal being
// dragged to a new size, a program sending it in a loop), the door takes
// one a pass and the rest are dropped unseen, as SIGWINCH is by default,
// so that a storm of them cannot keep the door from its work.
void watch_resizes() {
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
}

void take_terminal(int out_fd) {
    // A console taking the terminal after another in the same process
    // starts as the first did.
    resized = 0;
    leave_row = Screen::rows - 1;
    terminal_out.open(out_fd);
    terminal_modes.set_raw();
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        // exit() and a return from main end through the machine's leave(),
        // which draws the last frame before the terminal goes back; so do
        // SIGTERM and SIGHUP, which end the call through the machine.
        host_signals::at_fatal_signal([](int) { give_terminal_back(); });
        std::signal(SIGQUIT, on_ending_signal);
        watch_resizes();
    }
}

// --- The console --------------------------------------------------------------

class TtyConsole final : public Console {
public:
    TtyConsole(const ConsoleLink& link, int in_fd, int out_fd)
        : link_(link), in_(in_fd), out_(out_fd), painter_(Screen::rows, Screen::cols, link.screen.bells) {
        read_size();
        std::string out;
        painter_.enter(out);
        send(out);
    }

    void service(uint64_t now) override {
        if (lent_) return;
        if (resized) {
            // However many come before the next frame, one redraw. The size
            // is read once the handler is set again, so that none is missed.
            resized = 0;
            watch_resizes();
            read_size();
            restart_wanted_ = true;
        }
        if (input_paused_ && now >= input_paused_until_) input_paused_ = false;
        if (waited_ || now >= next_look_ns_) {
            waited_ = false;
            next_look_ns_ = now + kLookNs;
            if (input_open_ && !input_paused_) read_keys(now);
            flush();
        }
        if (now >= keys_.deadline()) keys_.expire(link_.keyboard);
        if (frames_.due(now) && dirty()) {
            render();
            frames_.drew(now);
        }
    }

    uint64_t next_deadline_ns() const override {
        uint64_t due = keys_.deadline();
        if (dirty()) due = std::min(due, frames_.next_ns());
        if (input_paused_) due = std::min(due, input_paused_until_);
        return due;
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        if (lent_) return;
        if (input_open_ && !input_paused_) fds.push_back(pollfd{in_, POLLIN, 0});
        // A terminal that is behind ends the wait once it takes more.
        if (drawn_.pending() && terminal_out.fd() >= 0) fds.push_back(pollfd{terminal_out.fd(), POLLOUT, 0});
        waited_ = true;
    }

    void shutdown() override {
        if (!terminal_modes.changed()) return;
        if (output_open_) {
            std::string out;
            restart_if_wanted(out);
            painter_.leave(link_.screen, out);
            send_last(out);
        }
        terminal_modes.give_back();
        terminal_out.release();
    }

    bool draws_on(int fd) const override { return output_open_ && same_file(fd, out_); }

    void lend(int& in_fd, int& out_fd) override {
        in_fd = in_;
        out_fd = out_;
        if (lent_) return;
        if (output_open_) {
            std::string out;
            restart_if_wanted(out);
            painter_.lend(link_.screen, out);
            send_last(out);
        }
        lent_ = true;
        terminal_modes.give_back();
        // The program finds the terminal's descriptors as they were.
        terminal_out.release();
    }

    void take_back() override {
        if (!lent_) return;
        lent_ = false;
        terminal_modes.set_raw();
        terminal_out.open(out_);
        read_size();
        restart_wanted_ = true;
        frames_.allow_now();
        render();
    }

private:
    // Something to draw, and a terminal that has taken the last frame: a
    // terminal that is behind gets the screen as it stands once it has, in
    // place of every frame meanwhile.
    bool dirty() const { return output_open_ && !lent_ && !drawn_.pending() && painter_.dirty(link_.screen); }

    void read_size() {
        winsize ws{};
        const bool known = ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
        painter_.resize(known ? ws.ws_row : Screen::rows, known ? ws.ws_col : Screen::cols);
    }

    void restart_if_wanted(std::string& out) {
        if (!restart_wanted_) return;
        restart_wanted_ = false;
        painter_.restart(out);
    }

    void send(const std::string& bytes) {
        if (!output_open_) return;
        drawn_.bytes() += bytes;
        flush();
    }

    // What the terminal takes now; the rest waits for the next look.
    void flush() {
        while (drawn_.pending()) {
            const ssize_t n = terminal_out.write_now(drawn_.next(), drawn_.pending());
            if (n == 0) break;
            if (n < 0) {
                // A terminal that takes no more is gone; the door runs on headless.
                output_open_ = false;
                drawn_.clear();
                break;
            }
            drawn_.took(static_cast<size_t>(n));
        }
    }

    // The last bytes before the terminal changes hands: a while for a
    // terminal that is behind, then whatever it has not taken is given up.
    void send_last(const std::string& bytes) {
        drawn_.bytes() += bytes;
        if (drawn_.pending()) terminal_out.write_within(drawn_.next(), drawn_.pending(), kLastFrameWaitMs);
        drawn_.clear();
    }

    void read_keys(uint64_t now) {
        for (size_t budget = kReadBudget; budget > 0;) {
            pollfd p{in_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
            if (!(p.revents & POLLIN)) {
                input_open_ = false;  // hung up: stop polling a descriptor that is always ready
                return;
            }
            uint8_t buf[kReadChunk];
            const ssize_t n = ::read(in_, buf, std::min(sizeof buf, budget));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
            if (n <= 0) {
                input_open_ = false;
                return;
            }
            keys_.push(link_.keyboard, buf, static_cast<size_t>(n), now);
            budget -= static_cast<size_t>(n);
        }
        // More is coming than a sysop types: the rest waits for the next look.
        input_paused_ = true;
        input_paused_until_ = now + kLookNs;
    }

    void render() {
        if (!output_open_ || drawn_.pending()) return;
        const Screen& s = link_.screen;
        std::string out;
        restart_if_wanted(out);
        painter_.frame(s, out);
        leave_row = painter_.last_written_row(s);
        send(out);
    }

    const ConsoleLink link_;
    const int in_, out_;
    SysopKeys keys_;
    ScreenPainter painter_;
    HeldOutput drawn_;  // drawn for the terminal and not yet taken
    bool input_open_ = true;
    bool output_open_ = true;
    bool waited_ = false;
    bool lent_ = false;            // a program the door runs has the terminal
    bool restart_wanted_ = false;  // the next frame draws a cleared terminal whole
    bool input_paused_ = false;    // a flood's share of this look was taken
    uint64_t input_paused_until_ = 0;
    uint64_t next_look_ns_ = 0;
    FramePacer frames_;
};

}  // namespace

std::unique_ptr<Console> make_tty_console(const ConsoleLink& link, int in_fd, int out_fd) {
    if (!isatty(in_fd) || !terminal_modes.keep(in_fd)) return nullptr;
    take_terminal(out_fd);
    return std::make_unique<TtyConsole>(link, in_fd, out_fd);
}

}  // namespace pc
