// A caller on host descriptors: a socket, a pipe pair, a pty or a real
// serial port.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/devices/timer.h"
#include "platform/lines/cooked_type_ahead.h"
#include "platform/lines/lines.h"
#include "platform/lines/modem_watch.h"
#include "platform/pc_host.h"
#include "platform/process/terminal_modes.h"
#include "platform/time/clock.h"

namespace pc {

namespace {

// Host I/O happens at most this often from the machine's safe points, and
// always just before the machine waits, so a door that polls the UART in a
// tight loop costs no system call per port access.
constexpr uint64_t kIoPeriodNs = 1000000;
// Modem lines of a real serial port are read at most this often.
constexpr uint64_t kModemPeriodNs = 20000000;
// A port whose driver cannot say when its lines move is looked at this
// often while the machine sleeps: as often as the kit samples the carrier
// (9 timer ticks), so that its rule of ten samples holds at any wait.
const uint64_t kModemSleepPeriodNs = tick_time_ns(9);
// Output is written at once when this much is waiting.
constexpr size_t kOutFlushAt = 4096;
// At most this much is written at once when the main line turns to polling.
constexpr size_t kSmallOutput = 64;
// Software that ignores CTS could make the buffer grow without end; beyond
// this much the line loses bytes, as a modem's buffer overflows.
constexpr size_t kOutOverflow = 1 << 20;
constexpr size_t kReadChunk = 4096;
// DTR must stay low this long for the line to hang up, as a modem's guard
// time keeps a brief drop (or a loop-back self-test) from ending the call.
constexpr uint64_t kDtrGuardNs = 50000000;
// Longest wait at exit for the host to take the last of the output.
constexpr int kExitFlushMs = 5000;
constexpr int kExitPollMs = 50;
constexpr const char* kCallerHungUp = "the caller hung up";

class FdLine final : public SerialLine {
public:
    FdLine(int in_fd, int out_fd, bool certain_hangups, const HostLink& link)
        : link_(link), in_(in_fd), out_(out_fd), certain_(certain_hangups) {
        in_flags_ = fcntl(in_, F_GETFL);
        out_flags_ = fcntl(out_, F_GETFL);
        fcntl(in_, F_SETFL, in_flags_ | O_NONBLOCK);
        if (out_ != in_) fcntl(out_, F_SETFL, out_flags_ | O_NONBLOCK);
        take_terminal(in_, in_modes_);
        if (out_ != in_) take_terminal(out_, out_modes_);
        int bits = 0;
        modem_lines_ = tty_fd_ >= 0 && ioctl(tty_fd_, TIOCMGET, &bits) == 0;
        if (modem_lines_) {
            read_modem(bits);
            watch_ = std::make_unique<ModemWatch>(tty_fd_);
        }
    }
    // A line replaced during the call (by the socket a DOOR32.SYS hands
    // over) leaves its terminals and descriptors as it found them.
    ~FdLine() override {
        give_back_terminals();
        if (!hung_) {
            fcntl(in_, F_SETFL, in_flags_);
            if (out_ != in_) fcntl(out_, F_SETFL, out_flags_);
        }
    }
    FdLine(const FdLine&) = delete;
    FdLine& operator=(const FdLine&) = delete;

    void send(const uint8_t* data, size_t n) override {
        if (hung_) return;  // nobody is listening: the bytes go nowhere
        const size_t k = std::min(n, kOutOverflow - std::min(kOutOverflow, out_buf_.size()));
        out_buf_.append(reinterpret_cast<const char*>(data), k);
        cts_.update(out_buf_.size());
        modem_lines_moved();
    }

    size_t receive(uint8_t* data, size_t n) override {
        size_t k = 0;
        while (k < n && in_pos_ < in_buf_.size()) data[k++] = static_cast<uint8_t>(in_buf_[in_pos_++]);
        if (in_pos_ == in_buf_.size()) {
            in_buf_.clear();
            in_pos_ = 0;
        }
        return k;
    }

    uint8_t modem_status() override {
        uint8_t lines = modem_lines_ ? lines_ : static_cast<uint8_t>(msr_bit::dcd | msr_bit::cts | msr_bit::dsr);
        if (hung_ && !modem_lines_) lines = msr_bit::cts;
        if (ended_) lines &= static_cast<uint8_t>(~msr_bit::dcd);
        if (!cts_.on()) lines &= static_cast<uint8_t>(~msr_bit::cts);
        return lines;
    }

    void set_modem_control(uint8_t mcr) override {
        const bool dtr = (mcr & mcr_bit::dtr) != 0;
        if (modem_lines_) {
            int bits = 0;
            if (ioctl(tty_fd_, TIOCMGET, &bits) == 0) {
                bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
                bits = (mcr & mcr_bit::rts) ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
                ioctl(tty_fd_, TIOCMSET, &bits);
            }
        } else if (dtr_ && !dtr) {
            dtr_low_since_ = kUnknown;  // timed from the next service
        } else if (dtr) {
            dtr_low_since_ = kNever;
        }
        dtr_ = dtr;
    }

    void service(uint64_t now_ns) override {
        serve(now_ns);
        modem_lines_moved();
    }

    uint64_t next_deadline_ns() const override {
        // Bytes read in this pass reach the UART at its next service.
        if (unseen_input_) return 0;
        uint64_t due = UINT64_MAX;
        if (modem_lines_ && !watch_->watching()) due = modem_read_ns_ + kModemSleepPeriodNs;
        if (dtr_low_since_ == kNever) return due;
        return dtr_low_since_ == kUnknown ? 0 : std::min(due, dtr_low_since_ + kDtrGuardNs);
    }

    void flush_host() override {
        // An echo or a prompt goes at once, and the caller's next key is
        // looked for; a stream (a screen between its pieces) is gathered.
        if (refused_ || out_buf_.size() > kSmallOutput) return;
        flush();
        poke_ = true;
        modem_lines_moved();
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        // The machine is about to wait: nothing may linger in the buffer,
        // and the next safe point looks at the host again. A host that has
        // just refused output is watched for room instead of asked again.
        if (!refused_) flush();
        poke_ = true;
        // A modem line that moved since it was last read is seen now, not
        // at the end of the wait; one that moves meanwhile rings the watch.
        if (modem_lines_) {
            read_modem_lines(link_.clock.now_ns());
            if (watch_->fd() >= 0) fds.push_back({watch_->fd(), POLLIN, 0});
        }
        modem_lines_moved();
        if (hung_) return;
        if (in_buf_.empty()) fds.push_back({in_, POLLIN, 0});
        // A caller who hangs up with bytes still unread ends the wait too.
        else if (!modem_lines_) fds.push_back({in_, POLLRDHUP, 0});
        // CTS rises as soon as the host takes more.
        if (!out_buf_.empty()) fds.push_back({out_, POLLOUT, 0});
    }

    // A pty's size is the caller's screen as the board set it; read at every
    // ask, so that a resize (what SIGWINCH announces) counts from the next
    // page on. A serial port's size is nobody's.
    // After a hang-up the last size read stands.
    void describe(CallerTerminal& t) override {
        if (tty_fd_ < 0 || modem_lines_) return;
        winsize ws{};
        if (!hung_ && ioctl(tty_fd_, TIOCGWINSZ, &ws) == 0 && real_screen_size(ws.ws_row, ws.ws_col)) {
            screen_rows_ = ws.ws_row;
            screen_cols_ = ws.ws_col;
        }
        if (screen_rows_) take_screen_size(t, screen_rows_, screen_cols_, "pty");
    }

    const char* gone_for_certain() override {
        take_host_signals();
        if (!end_ && certain_ && !modem_lines_ && !hung_ && hung_up_behind_input()) lost(kCallerHungUp);
        modem_lines_moved();
        return end_;
    }

    // What a test observes of the caller includes what is still held here.
    void observe(const std::string&) override {
        flush();
        modem_lines_moved();
    }

    void shutdown() override {
        // What the door sent last (its logoff text, say) must not be lost
        // to a host that is slow to read: wait a while for it to go.
        // A door ended in a hurry (the host's signal, a Ctrl-Break) is not
        // kept waiting by a caller who has stopped reading.
        const int limit = ended_ || link_.clock.hurrying() ? 0 : kExitFlushMs;
        if (!ended_) flush();
        // The host's SIGTERM or SIGHUP while it waits ends the wait too.
        const auto ended_meanwhile = [this] { return link_.ending.hurry_wanted() || link_.ending.hangup_seen(); };
        for (int waited = 0; !hung_ && !out_buf_.empty() && waited < limit && !ended_meanwhile();
             waited += kExitPollMs) {
            pollfd p{out_, POLLOUT, 0};
            poll(&p, 1, kExitPollMs);
            flush();
        }
        give_back_terminals();
        if (!hung_) {
            fcntl(in_, F_SETFL, in_flags_);
            if (out_ != in_) fcntl(out_, F_SETFL, out_flags_);
        }
    }

private:
    // SIGHUP is the caller hanging up (the host closing a pty's master
    // sends it); SIGTERM ends the call at once, on any line. A real port's
    // modem lines are the word on its caller, and SIGTERM only drops DCD.
    void take_host_signals() {
        const bool term = link_.ending.termination_requested();
        if (term) ended_ = true;
        if (!modem_lines_ && !hung_ && (term || link_.ending.hangup_seen())) lost(link_.ending.end_signal(0));
        if (term && !end_) {
            end_ = kTerminationWords;
            link_.ending.caller_gone();
        }
    }

    void serve(uint64_t now_ns) {
        unseen_input_ = false;
        take_host_signals();
        // As a modem set to drop the call when DTR falls and stays low.
        if (dtr_low_since_ == kUnknown) dtr_low_since_ = now_ns;
        if (dtr_low_since_ != kNever && now_ns - dtr_low_since_ >= kDtrGuardNs) {
            dtr_low_since_ = kNever;
            hang_up();
        }
        // A line that has written nothing for a period writes at once, so an
        // echo or a prompt waits for no gathering; a stream is gathered, and
        // so is the echo of bytes the caller sent together (the rest still
        // waiting here), which goes in one write as the machine next waits.
        // A host that refused the last write is tried again only once a
        // period, or after a wait that watched for it to take more.
        const bool quiet = !out_buf_.empty() && in_buf_.empty() && now_ns >= last_write_ns_ + kIoPeriodNs;
        const bool gathered = out_buf_.size() >= kOutFlushAt && !refused_;
        if (!poke_ && !quiet && now_ns < next_io_ns_ && !gathered) return;
        poke_ = false;
        next_io_ns_ = now_ns + kIoPeriodNs;
        if (!out_buf_.empty()) last_write_ns_ = now_ns;
        flush();
        const bool lingering = !in_buf_.empty();
        if (!hung_ && !lingering) fill();
        // The end of file may lie behind bytes the UART has yet to take; not
        // looked for behind bytes just read, which the UART most often takes
        // at once (a key), and a read after them meets the end itself.
        if (!hung_ && !modem_lines_ && lingering && hung_up_behind_input()) lost(kCallerHungUp);
        if (modem_lines_ && now_ns >= modem_read_ns_ + kModemPeriodNs) read_modem_lines(now_ns);
    }

    void read_modem_lines(uint64_t now_ns) {
        watch_->drain();
        modem_read_ns_ = now_ns;
        int bits = 0;
        if (ioctl(tty_fd_, TIOCMGET, &bits) == 0) read_modem(bits);
    }

    // Whether the caller has gone, seen without reading what it sent before
    // going: a socket's peer gone (POLLRDHUP, or a reset), a pipe without its
    // writer or a pty without its master (POLLHUP).
    bool hung_up_behind_input() const {
        pollfd p{in_, POLLRDHUP, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // A terminal passes bytes unchanged; the speed and line format stay as the
    // host set them. One terminal on both descriptors (one fd, or two opens
    // of one pty) is taken once (TerminalModes::keep), and a terminal whose
    // modes cannot be kept is not changed.
    void take_terminal(int fd, TerminalModes& modes) {
        if (!modes.keep(fd)) return;
        termios t = modes.found();
        if (tty_fd_ < 0) tty_fd_ = fd;
        if (fd == in_) type_ahead_.take(fd, t);
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag |= CLOCAL | CREAD;  // carrier is read from the modem lines, never waited for
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        modes.set(t);
    }

    // Last taken, first put back: a terminal kept twice (its device could not
    // be told) gets its first modes, those from before the door, last.
    void give_back_terminals() {
        out_modes_.release();
        in_modes_.release();
    }

    void read_modem(int bits) {
        lines_ = 0;
        if (bits & TIOCM_CAR) lines_ |= msr_bit::dcd;
        if (bits & TIOCM_CTS) lines_ |= msr_bit::cts;
        if (bits & TIOCM_DSR) lines_ |= msr_bit::dsr;
        if (bits & TIOCM_RNG) lines_ |= msr_bit::ri;
    }

    void flush() {
        while (!hung_ && !out_buf_.empty()) {
            const ssize_t n = write(out_, out_buf_.data(), out_buf_.size());
            if (n > 0) {
                refused_ = false;
                out_buf_.erase(0, static_cast<size_t>(n));
                cts_.update(out_buf_.size());
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                refused_ = true;
                return;
            }
            if (!modem_lines_) lost(kCallerHungUp);  // EPIPE, reset, EIO: the caller is gone
            return;
        }
    }

    void fill() {
        char buf[kReadChunk];
        for (;;) {
            const ssize_t n = read(in_, buf, sizeof buf);
            if (n > 0) {
                type_ahead_.mend(buf, static_cast<size_t>(n));
                in_buf_.append(buf, static_cast<size_t>(n));
                unseen_input_ = true;
                return;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // End of file or a failed read: a real port keeps its modem lines
            // as the word on carrier; anything else has lost its caller.
            if (!modem_lines_) lost(kCallerHungUp);
            return;
        }
    }

    // The peer went away (`why`, for the call log): carrier drops, and what
    // was queued for it is given up. Nothing is written to the descriptors
    // again. On a line whose end is certain the call ends at once.
    void lost(const char* why) {
        if (certain_ && !modem_lines_ && !end_) end_ = why;
        if (end_) link_.ending.caller_gone();
        hung_ = true;
        out_buf_.clear();
        cts_.update(0);
    }

    // DTR fell: end the connection so that the peer sees the call end.
    void hang_up() {
        if (hung_) return;
        flush();
        hung_ = true;
        out_buf_.clear();
        ::shutdown(in_, SHUT_RDWR);
        if (out_ != in_) ::shutdown(out_, SHUT_RDWR);
        give_back_terminals();
        // The descriptors stay taken (by /dev/null) so that no later open
        // reuses their numbers while something still refers to them.
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, in_);
            dup2(null_fd, out_);
            if (null_fd != in_ && null_fd != out_) close(null_fd);
        }
    }

    const HostLink link_;
    const int in_, out_;
    const bool certain_;
    int in_flags_ = 0, out_flags_ = 0;
    int tty_fd_ = -1;
    bool modem_lines_ = false;
    uint8_t lines_ = 0;
    bool dtr_ = false;
    static constexpr uint64_t kNever = UINT64_MAX, kUnknown = UINT64_MAX - 1;
    uint64_t dtr_low_since_ = kNever;
    bool hung_ = false;
    bool ended_ = false;  // the host asked the process to end
    const char* end_ = nullptr;  // why the caller is gone for certain
    std::unique_ptr<ModemWatch> watch_;  // with modem lines only
    uint64_t modem_read_ns_ = 0;  // when the modem lines were last read
    ClearToSend cts_;
    bool poke_ = true;
    bool refused_ = false;  // the host's buffer was full at the last write
    uint64_t next_io_ns_ = 0;
    uint64_t last_write_ns_ = 0;
    std::string out_buf_;
    std::string in_buf_;
    bool unseen_input_ = false;  // read since the UART last looked
    size_t in_pos_ = 0;
    TerminalModes in_modes_, out_modes_;  // the terminals' modes as the line found them
    unsigned screen_rows_ = 0, screen_cols_ = 0;  // a pty's size, last read
    CookedTypeAhead type_ahead_;  // what the caller typed before the terminal was taken
};

}  // namespace

std::unique_ptr<SerialLine> make_fd_line(int in_fd, int out_fd, bool certain_hangups, const HostLink& link) {
    return std::make_unique<FdLine>(in_fd, out_fd, certain_hangups, link);
}

}  // namespace pc
