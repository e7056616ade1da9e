#include "platform/process/signals.h"

#include "platform/pc_host.h"
#include "platform/process/terminal_modes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

namespace pc::host_signals {

volatile std::sig_atomic_t detail::urgent = 0;

namespace {

using detail::urgent;

constexpr int kHeld[] = {SIGHUP, SIGTERM, SIGINT};
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

sigset_t held_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kHeld) sigaddset(&set, sig);
    return set;
}

// The program's first instruction: the dynamic loader runs an executable's
// .preinit_array before any library's initialisers and before the program's
// own entry point, so that a board's SIGTERM or SIGHUP in the first moment
// waits for the handlers. Only the loader's own work comes before it. The
// mask is set by the system call itself: nothing of the C library is set up
// yet, nor any sanitizer's interceptor.
void hold_signals_from_the_start(int, char**, char**) {
    unsigned long mask = 0;
    for (int sig : kHeld) mask |= 1ul << (sig - 1);
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, nullptr, sizeof mask);
}
// In the object that every door links for its signal handlers, so that
// every door, built here or on the installed kit, holds them this early.
[[gnu::used, gnu::section(".preinit_array")]] void (*const hold_at_preinit)(int, char**, char**) =
    hold_signals_from_the_start;

constexpr int kMaxHooks = 8;
void (*fatal_hooks[kMaxHooks])(int) = {};
volatile std::sig_atomic_t hook_count = 0;

// A handler for a crash may find the stack overflowed: it runs on its own.
alignas(16) char crash_stack[64 * 1024];

// What the fatal signals did before (the default, or a sanitizer's report).
struct sigaction before_fatal[sizeof kFatal / sizeof kFatal[0]];

void on_fatal(int sig) {
    for (int i = hook_count; i-- > 0;) fatal_hooks[i](sig);
    give_back_every_terminal();
    // The signal now does what it did before the door took it: it ends
    // the process as it would have.
    for (size_t i = 0; i < sizeof kFatal / sizeof kFatal[0]; ++i)
        if (kFatal[i] == sig) sigaction(sig, &before_fatal[i], nullptr);
    raise(sig);
}

volatile std::sig_atomic_t hangup = 0;
volatile std::sig_atomic_t termination = 0;
// SIGHUP and SIGTERM in the order they came, for the call log.
volatile std::sig_atomic_t end_order[2] = {0, 0};

void note_end(int sig) {
    if (end_order[0] == 0)
        end_order[0] = sig;
    else if (end_order[0] != sig && end_order[1] == 0)
        end_order[1] = sig;
}
volatile std::sig_atomic_t interrupt = 0;
Attention* volatile ringing = nullptr;
int wake_pipe[2] = {-1, -1};
// A handler wrote to the pipe since it was last drained.
volatile std::sig_atomic_t pipe_written = 0;

// Safe in a signal handler: flags and one write.
void wake_machine() {
    if (Attention* a = ringing) a->want_pass();
    if (wake_pipe[1] < 0) return;
    const int saved_errno = errno;
    const char byte = 0;
    pipe_written = 1;
    // A full pipe already wakes the next wait.
    [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void on_hangup(int) {
    hangup = 1;
    note_end(SIGHUP);
    wake_machine();
}
void on_termination(int) {
    termination = 1;
    note_end(SIGTERM);
    urgent = 1;
    wake_machine();
}
void on_interrupt(int) {
    interrupt = 1;
    urgent = 1;
    wake_machine();
}

void take(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install(Attention* attention) {
    ringing = attention;
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    take(SIGHUP, on_hangup);
    take(SIGTERM, on_termination);
    take(SIGINT, on_interrupt);
    std::signal(SIGPIPE, SIG_IGN);
    stack_t alt{};
    alt.ss_sp = crash_stack;
    alt.ss_size = sizeof crash_stack;
    sigaltstack(&alt, nullptr);
    for (size_t i = 0; i < sizeof kFatal / sizeof kFatal[0]; ++i) {
        struct sigaction sa {};
        sa.sa_handler = on_fatal;
        sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(kFatal[i], &sa, &before_fatal[i]);
    }
    const sigset_t set = held_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void at_fatal_signal(void (*hook)(int)) {
    if (hook_count >= kMaxHooks) return;
    fatal_hooks[hook_count] = hook;
    hook_count = hook_count + 1;
}

bool hangup_seen() { return hangup != 0; }
bool termination_requested() { return termination != 0; }

const char* end_signal_words(int sig) {
    if (sig == SIGTERM) return kTerminationWords;
    if (sig == SIGHUP) return "SIGHUP from the host";
    return nullptr;
}

const char* end_signal(int nth) { return nth == 0 || nth == 1 ? end_signal_words(end_order[nth]) : nullptr; }

bool take_interrupt() {
    if (!interrupt) return false;
    interrupt = 0;
    return true;
}

void caller_gone() {
    if (urgent) return;
    urgent = 1;
    if (Attention* a = ringing) a->want_pass();
}

namespace {

class HostEnding final : public Ending {
public:
    bool termination_requested() const override { return host_signals::termination_requested(); }
    bool hangup_seen() const override { return host_signals::hangup_seen(); }
    bool hurry_wanted() const override { return host_signals::hurry_wanted(); }
    const char* end_signal(int nth) const override { return host_signals::end_signal(nth); }
    void caller_gone() override { host_signals::caller_gone(); }
};

HostEnding host_ending;

}  // namespace

Ending& ending() { return host_ending; }

int wake_fd() { return wake_pipe[0]; }

void forget() {
    ringing = nullptr;
    hangup = 0;
    termination = 0;
    interrupt = 0;
    urgent = 0;
    end_order[0] = 0;
    end_order[1] = 0;
    pipe_written = 1;
    drain_wake_fd();
}

void drain_wake_fd() {
    // Every pass drains it, signals are rare: read only what one wrote. One
    // that comes while this reads leaves the flag set for the next pass.
    if (!pipe_written) return;
    pipe_written = 0;
    char buf[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace pc::host_signals

namespace pc {

const char* host_end_signal(int nth) { return host_signals::end_signal(nth); }

}  // namespace pc
