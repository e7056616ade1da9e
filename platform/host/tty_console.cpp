/*
 * Runs the PC screen and keyboard on a terminal: the machine calls service, which passes typed
 * bytes through the key decoder and sends the painter's frames out. The terminal is made raw
 * before the console is built, and its original modes stay in statics shared with the exit and
 * signal handlers. One flag there says whether the terminal still has to be put back. Lending the
 * terminal to another program suspends both keys and drawing until it is taken back.
 */
#include "platform/host/tty_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/screen_painter.h"
#include "platform/host/signals.h"
#include "platform/host/sysop_keys.h"
#include "platform/host/terminals.h"
#include "platform/host/write_all.h"

namespace pc {

namespace {

constexpr uint64_t kFrameNs = 40'000'000;       // at most 25 frames a second
constexpr uint64_t kInputCheckNs = 10'000'000;  // keys reach a main line that never waits
constexpr size_t kReadChunk = 256;

// --- Terminal modes, put back from any exit path --------------------------
// Kept in plain statics so that the signal handlers may reach them.

termios saved_modes;
int saved_in_fd = -1;
int saved_out_fd = -1;
// Nonzero while the terminal is raw and must be restored. The saved descriptors and modes are
// filled in before it is first raised, so a handler that sees it set can use them.
volatile std::sig_atomic_t modes_taken = 0;
volatile std::sig_atomic_t resized = 0;
// Terminal row (from 0) of the last row the door wrote, below which the
// cursor is left at the end.
volatile std::sig_atomic_t leave_row = Screen::rows - 1;

void write_leave(int fd, int row) {
    char seq[ScreenPainter::kLeaveBytes];
    write_all(fd, seq, ScreenPainter::leave_sequence(seq, row));
}

// Safe in a signal handler: only tcsetattr and write.
void give_terminal_back() {
    if (!modes_taken) return;
    // Cleared first, so a later call, such as the exit hook after shutdown, finds nothing to do.
    modes_taken = 0;
    write_leave(saved_out_fd, leave_row);
    // TCSADRAIN lets the leave sequence reach the terminal before the modes change.
    tcsetattr(saved_in_fd, TCSADRAIN, &saved_modes);
}

void set_raw(int in_fd, const termios& original) {
    termios raw = original;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in_fd, TCSANOW, &raw);
    modes_taken = 1;
}

void on_ending_signal(int sig) {
    give_terminal_back();
    // With the default action back, raising the signal again ends the process by that signal,
    // which is what its parent then sees.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Only sets a flag, as measuring and repainting build strings; service does that work on its next
// pass.
void on_resize(int) { resized = 1; }

void take_terminal(int in_fd, int out_fd, const termios& original) {
    saved_modes = original;
    saved_in_fd = in_fd;
    saved_out_fd = out_fd;
    set_raw(in_fd, original);
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        std::atexit(give_terminal_back);
        host_signals::at_fatal_signal([](int) { give_terminal_back(); });
        // SIGTERM and SIGHUP end the call through the machine, which puts
        // the terminal back on its way out.
        std::signal(SIGQUIT, on_ending_signal);
        std::signal(SIGWINCH, on_resize);
    }
}

// --- The console --------------------------------------------------------------

class TtyConsole final : public Device, public SysopTerminal {
public:
    TtyConsole(Machine& m, int in_fd, int out_fd)
        : m_(m), in_(in_fd), out_(out_fd), painter_(Screen::rows, Screen::cols, m.screen().bells) {
        // The real size must be known before the painter enters; the constructor's rows and
        // columns only stand in until then.
        read_size();
        std::string out;
        painter_.enter(out);
        send(out);
    }

    ~TtyConsole() override {
        if (m_.sysop_terminal() == this) m_.set_sysop_terminal(nullptr);
    }

    void service(uint64_t now) override {
        if (lent_) return;
        // A wait that polled the descriptor allows a look at once. Without one, looks are 10 ms
        // apart: after a read at 20 ms, a call at 25 ms skips the read and one at 30 ms does it.
        if (input_open_ && (waited_ || now >= next_input_ns_)) {
            waited_ = false;
            next_input_ns_ = now + kInputCheckNs;
            read_keys(now);
        }
        if (now >= keys_.deadline()) keys_.expire(m_);
        if (resized) {
            // Cleared before the size is read, so a resize arriving meanwhile causes another pass
            // instead of being lost.
            resized = 0;
            read_size();
            std::string out;
            painter_.restart(out);
            send(out);
        }
        // Changes between frames merge: after a frame at 100 ms, changes at 110 and 130 ms go out
        // together at 140 ms.
        if (now >= next_frame_ns_ && dirty()) {
            render();
            next_frame_ns_ = now + kFrameNs;
        }
    }

    uint64_t next_deadline_ns() const override {
        // An unchanged screen asks for no wake-up; a held ESC still does, so that it becomes a key
        // on time.
        return std::min(dirty() ? next_frame_ns_ : UINT64_MAX, keys_.deadline());
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        if (!input_open_ || lent_) return;
        fds.push_back(pollfd{in_, POLLIN, 0});
        waited_ = true;
    }

    void shutdown() override {
        if (!modes_taken) return;
        // Drawn regardless of the frame interval, so the last output shows and leave_row is
        // current before the leave sequence uses it.
        render();
        give_terminal_back();
    }

    bool draws_on(int fd) const { return output_open_ && same_file(fd, out_); }

    void lend(int& in_fd, int& out_fd) override {
        in_fd = in_;
        out_fd = out_;
        // Lending again only answers the descriptors; the terminal has already been handed over.
        if (lent_) return;
        if (output_open_) {
            std::string out;
            painter_.lend(m_.screen(), out);
            send(out);
        }
        lent_ = true;
        if (modes_taken) {
            // Lowered while lent, so an exit or signal in that time writes no leave sequence into
            // the program's screen.
            modes_taken = 0;
            tcsetattr(in_, TCSADRAIN, &saved_modes);
        }
    }

    void take_back() override {
        if (!lent_) return;
        lent_ = false;
        // Raw mode is built from the saved modes, not from whatever the program left set.
        set_raw(in_, saved_modes);
        read_size();
        std::string out;
        painter_.restart(out);
        send(out);
        // The frame due time is reset and the screen drawn at once, since the program may have
        // left anything on the terminal.
        next_frame_ns_ = 0;
        render();
    }

private:
    bool dirty() const { return output_open_ && !lent_ && painter_.dirty(m_.screen()); }

    void read_size() {
        winsize ws{};
        // Some terminals report a size of zero; the PC screen's own size is used then.
        const bool known = ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
        painter_.resize(known ? ws.ws_row : Screen::rows, known ? ws.ws_col : Screen::cols);
    }

    void send(const std::string& bytes) {
        if (!output_open_) return;
        // A terminal that takes no more is gone; the door runs on headless.
        if (!write_all(out_, bytes.data(), bytes.size())) output_open_ = false;
    }

    void read_keys(uint64_t now) {
        pollfd p{in_, POLLIN, 0};
        // The zero timeout keeps the door from blocking in read, which in raw mode waits for at
        // least one byte.
        if (poll(&p, 1, 0) <= 0) return;
        if (!(p.revents & POLLIN)) {
            input_open_ = false;  // hung up: stop polling a descriptor that is always ready
            return;
        }
        uint8_t buf[kReadChunk];
        const ssize_t n = ::read(in_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        // End of file or a real error stops key input only; drawing goes on.
        if (n <= 0) {
            input_open_ = false;
            return;
        }
        keys_.push(m_, buf, static_cast<size_t>(n), now);
    }

    void render() {
        if (!output_open_) return;
        const Screen& s = m_.screen();
        std::string out;
        painter_.frame(s, out);
        send(out);
        // Kept in a static because a signal handler cannot ask the painter.
        leave_row = painter_.last_written_row(s);
    }

    Machine& m_;
    int in_, out_;
    SysopKeys keys_;
    ScreenPainter painter_;
    bool input_open_ = true;
    bool output_open_ = true;
    bool waited_ = false;
    bool lent_ = false;  // a program the door runs has the terminal
    uint64_t next_input_ns_ = 0;
    uint64_t next_frame_ns_ = 0;
};

}  // namespace

bool terminal_console_draws_on(Machine& m, int fd) {
    const TtyConsole* console = m.find_device<TtyConsole>();
    return console && console->draws_on(fd);
}

std::unique_ptr<Device> make_tty_console(Machine& m, int in_fd, int out_fd) {
    termios original{};
    if (!isatty(in_fd) || tcgetattr(in_fd, &original) != 0) return nullptr;
    take_terminal(in_fd, out_fd, original);
    auto console = std::make_unique<TtyConsole>(m, in_fd, out_fd);
    // The machine gets a plain pointer while the caller owns the console; the destructor withdraws
    // it.
    m.set_sysop_terminal(console.get());
    return console;
}

}  // namespace pc
