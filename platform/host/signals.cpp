/*
 * Turns SIGHUP, SIGTERM and SIGINT into flags that the rest of the program polls. They stay set
 * once raised, except the interrupt, which take_interrupt() consumes. SIGTERM, SIGINT and
 * caller_gone() make hurry_wanted() true for good; a hang-up alone does not.
 */
#include "platform/host/signals.h"

#include <csignal>

namespace pc::host_signals {

namespace {

volatile std::sig_atomic_t hangup = 0;
volatile std::sig_atomic_t termination = 0;
volatile std::sig_atomic_t interrupt = 0;
volatile std::sig_atomic_t urgent = 0;
volatile std::sig_atomic_t gone = 0;

void on_hangup(int) { hangup = 1; }
void on_termination(int) {
    termination = 1;
    urgent = 1;
}
void on_interrupt(int) {
    interrupt = 1;
    urgent = 1;
}

void take(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    take(SIGHUP, on_hangup);
    take(SIGTERM, on_termination);
    take(SIGINT, on_interrupt);
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool hangup_seen() { return hangup != 0; }
bool termination_requested() { return termination != 0; }

bool take_interrupt() {
    if (!interrupt) return false;
    interrupt = 0;
    return true;
}

void caller_gone() { gone = 1; }

bool hurry_wanted() { return urgent || gone; }

}  // namespace pc::host_signals
