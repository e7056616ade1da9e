#include "platform/lines/modem_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace pc {

// Shared by the watch and its thread, which may outlive it (blocked in a
// wait for a change that never comes) and frees it last.
struct ModemWatch::State {
    int tty_fd = -1;
    int pipe_fds[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::atomic<bool> watching{true};
    ~State() {
        for (int fd : pipe_fds)
            if (fd >= 0) close(fd);
    }
};

namespace {

constexpr int kInputLines = TIOCM_CD | TIOCM_DSR | TIOCM_CTS | TIOCM_RNG;

void ring(const ModemWatch::State& s) {
    const char byte = 0;
    // A full pipe rings already.
    [[maybe_unused]] const ssize_t n = write(s.pipe_fds[1], &byte, 1);
}

void watch(const std::shared_ptr<ModemWatch::State>& s) {
    while (!s->stop) {
        if (ioctl(s->tty_fd, TIOCMIWAIT, kInputLines) == 0) {
            if (!s->stop) ring(*s);
            continue;
        }
        if (errno == EINTR) continue;
        // Not a port that can say when its lines move (or one gone): the
        // reader looks by itself from now on, and is told so at once.
        s->watching = false;
        ring(*s);
        return;
    }
}

}  // namespace

ModemWatch::ModemWatch(int tty_fd) : state_(std::make_shared<State>()) {
    state_->tty_fd = tty_fd;
    if (pipe2(state_->pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        state_->pipe_fds[0] = state_->pipe_fds[1] = -1;
        state_->watching = false;
        return;
    }
    // The thread starts with every signal blocked, so that the host's
    // signals, the clock's alarm and SIGIO all go to the main line.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread(watch, state_).detach();
    } catch (const std::system_error&) {
        state_->watching = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ModemWatch::~ModemWatch() { state_->stop = true; }

int ModemWatch::fd() const { return state_->pipe_fds[0]; }

void ModemWatch::drain() {
    char buf[64];
    while (state_->pipe_fds[0] >= 0 && read(state_->pipe_fds[0], buf, sizeof buf) > 0) {
    }
}

bool ModemWatch::watching() const { return state_->watching; }

}  // namespace pc
