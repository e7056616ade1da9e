#include "platform/host/tty_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/key_decoder.h"
#include "platform/host/key_map.h"
#include "platform/host/signals.h"
#include "platform/host/write_all.h"

namespace pc {

namespace {

constexpr uint64_t kFrameNs = 40'000'000;       // at most 25 frames a second
constexpr uint64_t kInputCheckNs = 10'000'000;  // keys reach a main line that never waits
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr size_t kReadChunk = 256;
constexpr int kStatusRow = 23;  // the first of the PC's two status rows

// Entering: drawing starts at the terminal's top left.
constexpr char kEnter[] = "\x1b[H\x1b[2J";

// --- Terminal modes, put back from any exit path --------------------------
// Kept in plain statics so that the signal handlers may reach them.

termios saved_modes;
int saved_in_fd = -1;
int saved_out_fd = -1;
volatile std::sig_atomic_t modes_taken = 0;
volatile std::sig_atomic_t resized = 0;
// Terminal row (from 0) of the last row the door wrote, below which the
// cursor is left at the end.
volatile std::sig_atomic_t leave_row = Screen::rows - 1;

// Default colours, the cursor on the line below `row` (a terminal row from
// 0) with the rest of the screen below it erased, and the cursor visible, so
// that the shell's prompt comes back under the door's last words. Built
// without the library, for the signal handlers.
size_t leave_sequence(char* out, int row) {
    char* p = out;
    const auto add = [&p](const char* s) {
        while (*s) *p++ = *s++;
    };
    add("\x1b[0m\x1b[");
    const int line = row + 1;
    if (line >= 10) *p++ = static_cast<char>('0' + line / 10 % 10);
    *p++ = static_cast<char>('0' + line % 10);
    add(";1H\r\n\x1b[J\x1b[?25h");
    return static_cast<size_t>(p - out);
}

void write_leave(int fd, int row) {
    char seq[40];
    write_all(fd, seq, leave_sequence(seq, row));
}

// Safe in a signal handler: only tcsetattr and write.
void give_terminal_back() {
    if (!modes_taken) return;
    modes_taken = 0;
    write_leave(saved_out_fd, leave_row);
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
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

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
    TtyConsole(Machine& m, int in_fd, int out_fd) : m_(m), in_(in_fd), out_(out_fd) {
        bells_rung_ = m_.screen().bells;
        read_size();
        // Make room, so that what the terminal showed before scrolls away
        // instead of being painted over.
        std::string room;
        for (int i = 0; i < rows_; ++i) room += "\r\n";
        room += kEnter;
        send(room);
    }

    ~TtyConsole() override {
        if (m_.sysop_terminal() == this) m_.set_sysop_terminal(nullptr);
    }

    void service(uint64_t now) override {
        if (lent_) return;
        if (input_open_ && (waited_ || now >= next_input_ns_)) {
            waited_ = false;
            next_input_ns_ = now + kInputCheckNs;
            read_keys(now);
        }
        if (now >= key_deadline_ns_) {
            key_deadline_ns_ = UINT64_MAX;
            decoder_.flush(keys_);
            take_keys();
        }
        if (resized) {
            resized = 0;
            read_size();
            send(kEnter);
            shown_valid_ = false;
        }
        if (now >= next_frame_ns_ && dirty()) {
            render();
            next_frame_ns_ = now + kFrameNs;
        }
    }

    uint64_t next_deadline_ns() const override {
        return std::min(dirty() ? next_frame_ns_ : UINT64_MAX, key_deadline_ns_);
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        if (!input_open_ || lent_) return;
        fds.push_back(pollfd{in_, POLLIN, 0});
        waited_ = true;
    }

    void shutdown() override {
        if (!modes_taken) return;
        render();
        give_terminal_back();
    }

    void lend(int& in_fd, int& out_fd) override {
        in_fd = in_;
        out_fd = out_;
        if (lent_) return;
        render();
        std::string out = "\x1b[0m";
        const Screen& s = m_.screen();
        add_cup(out, std::min(s.cursor_row, rows_ - 1), 0);
        out += "\x1b[?25h";
        send(out);
        lent_ = true;
        if (modes_taken) {
            modes_taken = 0;
            tcsetattr(in_, TCSADRAIN, &saved_modes);
        }
    }

    void take_back() override {
        if (!lent_) return;
        lent_ = false;
        set_raw(in_, saved_modes);
        read_size();
        send(kEnter);
        shown_valid_ = false;
        next_frame_ns_ = 0;
        render();
    }

private:
    bool dirty() const {
        const Screen& s = m_.screen();
        return output_open_ && !lent_ && (!shown_valid_ || s.generation != shown_generation_);
    }

    void read_size() {
        winsize ws{};
        const bool known = ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
        rows_ = known ? std::min<int>(ws.ws_row, Screen::rows) : Screen::rows;
        cols_ = known ? std::min<int>(ws.ws_col, Screen::cols) : Screen::cols;
    }

    void send(const std::string& bytes) {
        if (!output_open_) return;
        // A terminal that takes no more is gone; the door runs on headless.
        if (!write_all(out_, bytes.data(), bytes.size())) output_open_ = false;
    }

    void read_keys(uint64_t now) {
        pollfd p{in_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        if (!(p.revents & POLLIN)) {
            input_open_ = false;  // hung up: stop polling a descriptor that is always ready
            return;
        }
        uint8_t buf[kReadChunk];
        const ssize_t n = ::read(in_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            input_open_ = false;
            return;
        }
        decoder_.push(buf, static_cast<size_t>(n), keys_);
        take_keys();
        // A lone ESC may begin a sequence; it counts as the Esc key once the
        // rest has not come within the wait.
        key_deadline_ns_ = decoder_.pending() ? now + kKeySequenceWaitMs * kNsPerMs : UINT64_MAX;
    }

    void take_keys() {
        for (const TerminalKey& key : keys_) {
            const uint16_t w = bios_key_word(key);
            // The sysop's Ctrl-C is the PC's Ctrl-Break: it drops the caller.
            if ((w & 0xFF) == ascii::ctrl_c)
                m_.ctrl_break();
            else if (w)
                m_.keyboard().buffer.push_back(w);
        }
        keys_.clear();
    }

    static void add_sgr(std::string& out, uint8_t attr) {
        const int fg = attr & attr_bits::colour;
        const bool bright = attr & attr_bits::bright;
        const int bg = (attr >> attr_bits::background_shift) & attr_bits::colour;
        out += "\x1b[0;";
        if (attr & attr_bits::blink) out += "5;";
        out += std::to_string((bright ? 90 : 30) + pc_ansi_colour[fg]);
        out += ';';
        out += std::to_string(40 + pc_ansi_colour[bg]);
        out += 'm';
    }

    // The PC cursor's row, or the lowest row above the status rows that shows
    // anything, whichever is lower.
    static int last_written_row(const Screen& s) {
        int row = kStatusRow - 1;
        for (; row > s.cursor_row; --row) {
            bool shows = false;
            for (int col = 0; col < Screen::cols && !shows; ++col) {
                const Cell c = s.at(row, col);
                shows = (c.ch != ' ' && c.ch != 0) || (c.attr >> attr_bits::background_shift) != 0;
            }
            if (shows) return row;
        }
        return s.cursor_row;
    }

    static void add_cup(std::string& out, int row, int col) {
        out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
    }

    void render() {
        if (!output_open_) return;
        const Screen& s = m_.screen();
        std::string out = "\x1b[?25l";
        int at_row = -1, at_col = -1;
        int attr = -1;
        for (int row = 0; row < rows_; ++row) {
            for (int col = 0; col < cols_; ++col) {
                const Cell c = s.at(row, col);
                Cell& shown = shown_[static_cast<size_t>(row)][static_cast<size_t>(col)];
                if (shown_valid_ && shown == c) continue;
                if (row != at_row || col != at_col) add_cup(out, row, col);
                if (c.attr != attr) add_sgr(out, c.attr);
                attr = c.attr;
                out += cp437_glyph(c.ch);
                shown = c;
                at_row = row;
                // After the last column the terminal's own wrap state is not
                // worth guessing: the next cell is addressed afresh.
                at_col = col + 1 < cols_ ? col + 1 : -1;
            }
        }
        shown_valid_ = true;
        shown_generation_ = s.generation;
        if (s.bells != bells_rung_) {
            bells_rung_ = s.bells;
            out += '\a';
        }
        add_cup(out, std::min(s.cursor_row, rows_ - 1), std::min(s.cursor_col, cols_ - 1));
        out += "\x1b[?25h";
        send(out);
        leave_row = std::min(last_written_row(s), rows_ - 1);
    }

    Machine& m_;
    int in_, out_;
    KeyDecoder decoder_;
    std::vector<TerminalKey> keys_;  // decoded, on their way to the keyboard buffer
    int rows_ = Screen::rows, cols_ = Screen::cols;
    bool input_open_ = true;
    bool output_open_ = true;
    bool waited_ = false;
    bool lent_ = false;  // a program the door runs has the terminal
    uint64_t next_input_ns_ = 0;
    uint64_t key_deadline_ns_ = UINT64_MAX;
    uint64_t next_frame_ns_ = 0;
    std::array<std::array<Cell, Screen::cols>, Screen::rows> shown_{};
    bool shown_valid_ = false;
    uint64_t shown_generation_ = 0;
    int bells_rung_ = 0;
};

}  // namespace

std::unique_ptr<Device> make_tty_console(Machine& m, int in_fd, int out_fd) {
    termios original{};
    if (!isatty(in_fd) || tcgetattr(in_fd, &original) != 0) return nullptr;
    take_terminal(in_fd, out_fd, original);
    auto console = std::make_unique<TtyConsole>(m, in_fd, out_fd);
    m.set_sysop_terminal(console.get());
    return console;
}

}  // namespace pc
