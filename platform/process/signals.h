// The host's signals to the door process, and the other ways the host ends
// a call for certain. Handlers only set flags; the machine and the caller's
// line act on them at their next safe point.
//
// SIGHUP is the caller hanging up (a host closing the pty of a native door
// sends it): carrier loss on the line. SIGTERM is the host asking the
// process to end: carrier loss that is also urgent, so the machine lets
// every wait pass at once and the door closes in order (write-back, logoff,
// terminal modes) without delay. SIGINT is the PC's Ctrl-Break, just as
// urgent. A caller gone for certain from a line that has no modem (end of
// file, a reset, EPIPE, EIO, SIGHUP) is as urgent as SIGTERM: the node is
// the next caller's at once.
//
// SIGHUP, SIGTERM and SIGINT are held (blocked) from the program's first
// instruction (its .preinit_array, before any library's initialiser) until
// install() has its handlers in place; one that came meanwhile is then
// delivered to them, so that none ends the door by the default action. A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) runs the hooks registered with at_fatal_signal, which give the
// host back what the door changed, puts back the modes of every terminal
// still changed (terminal_modes.h), and then kills the process by that same
// signal, so the host sees the real cause.
//
// A signal wakes a waiting machine at once, whenever it comes: its handler
// rings the machine's attention and writes a byte to a pipe of its own,
// whose read end every wait polls, so that a signal arriving between the
// machine's look at the flags and its wait still ends that wait.
#pragma once

#include <csignal>

#include "platform/link.h"
#include "platform/time/attention.h"

namespace pc::host_signals {

namespace detail {
// Set by the handlers and by caller_gone; read at every safe point.
extern volatile std::sig_atomic_t urgent;
}  // namespace detail

// Takes over SIGHUP, SIGTERM, SIGINT and the fatal signals, ignores SIGPIPE,
// and lets the held signals through; the handlers ring `attention`.
// Idempotent.
void install(Attention* attention);
// The read end of the pipe the handlers write to (-1 if there is none),
// and emptying it.
int wake_fd();
void drain_wake_fd();
// `hook` runs, the last registered first, from the handler of a fatal
// signal, given the signal; it must be async-signal-safe. At most a few are
// kept.
void at_fatal_signal(void (*hook)(int sig));
bool hangup_seen();
bool termination_requested();
// The call log's words for the host's SIGTERM or SIGHUP ("SIGTERM from the
// host"), nullptr for any other signal; and those of the first (`nth` 0) or
// the second (1) of the two to come, nullptr where none has.
const char* end_signal_words(int sig);
const char* end_signal(int nth);
// SIGINT since the last call: answers it once.
bool take_interrupt();
// The caller's side of a host line without a modem is gone.
void caller_gone();
// Every wait of the door should now pass at once (SIGTERM, SIGINT, or the
// caller gone for certain).
inline bool hurry_wanted() { return detail::urgent != 0; }
// All of the above as the board's backends see it.
Ending& ending();
// Power-on: no signal has come, and no machine is rung. The handlers and
// the fatal-signal hooks stay, each reading state its own reset clears.
void forget();

}  // namespace pc::host_signals
