// DOS environment lookup and program execution, mapped to the host.
//
// COMSPEC names the host's command interpreter. A program runs on the sysop's
// terminal, in its foreground, while the door waits; the machine keeps
// delivering its interrupts meanwhile (the serial port goes on receiving into
// the receive queue). Without a sysop's terminal to lend (no terminal
// console, no viewer of a socket console to run it for) there is nowhere for
// it to run, and nothing is started.
//
// The program is the sysop's: it gets the terminal as its standard input,
// output and error and no other descriptor of the door's (the caller's line,
// the board's, the console's), and only the host asking the door to end
// ends it. A caller who hangs up meanwhile is taken as the door takes a
// hang-up once it has returned.
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

const char* host_interpreter() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "/bin/sh";
}

void on_child(int) {}

// Every descriptor from 3 up, whether the door opened it or the board left
// it (a caller's socket handed over by number, the board's own files).
void close_from_3() {
    if (close_range(3, ~0U, 0) == 0) return;
    rlimit most{};
    const rlim_t end = getrlimit(RLIMIT_NOFILE, &most) == 0 && most.rlim_cur != RLIM_INFINITY ? most.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < end; ++fd) close(static_cast<int>(fd));
}

[[noreturn]] void run_child(int in_fd, int out_fd, bool own_session, const char* program, const char* command_line) {
    // The door ignores SIGPIPE and catches the terminal's signals; the
    // program gets the ordinary dispositions.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGCHLD}) std::signal(sig, SIG_DFL);
    if (own_session && setsid() >= 0) ioctl(in_fd, TIOCSCTTY, 0);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    close_from_3();
    if (program) {
        execlp(program, program, command_line && *command_line ? command_line : nullptr, nullptr);
    } else {
        const char* shell = host_interpreter();
        if (command_line && *command_line)
            execlp(shell, shell, "-c", command_line, nullptr);
        else
            execlp(shell, shell, nullptr);
    }
    _exit(127);
}

// Waits for the child as DOS waits for a program: the machine's interrupts
// keep coming. A child's end interrupts the machine's wait at once; on the
// simulated clock time stands still instead.
int wait_for(pid_t pid) {
    Machine& m = machine();
    int status = 0;
    if (m.clock().simulated()) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        for (;;) {
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid || (got < 0 && errno != EINTR)) break;
            // The host wants the door ended now (a caller's hang-up does
            // not hurry the machine while a program runs), and waits pass
            // at once: the program loses the terminal as on a hang-up, and
            // the door waits for it in the host instead of spinning.
            if (m.clock().hurrying()) {
                kill(pid, SIGHUP);
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            enable();
            halt();
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const char* dos_getenv(const char* name) {
    if (name && std::strcmp(name, "COMSPEC") == 0) return host_interpreter();
    return std::getenv(name);
}

int dos_exec(const char* program, const char* command_line) {
    Machine& m = machine();
    SysopTerminal* terminal = m.sysop_terminal();
    // A door already on its way out starts nothing that it would end at once.
    if (!terminal || m.clock().hurrying()) return -1;
    int in_fd = -1, out_fd = -1;
    terminal->lend(in_fd, out_fd);
    if (in_fd < 0) return -1;
    const bool own_session = terminal->made_for_program();

    // As system() does: the terminal's interrupt and quit keys are the
    // program's, not the door's; the child's end wakes the machine's wait.
    struct sigaction ignore{}, child{}, old_int{}, old_quit{}, old_child{};
    ignore.sa_handler = SIG_IGN;
    child.sa_handler = on_child;  // no SA_RESTART: the wait ends early
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigaction(SIGCHLD, &child, &old_child);

    int result = -1;
    m.set_running_program(true);
    const pid_t pid = fork();
    if (pid == 0) run_child(in_fd, out_fd, own_session, program, command_line);
    if (pid > 0) result = wait_for(pid);
    m.set_running_program(false);

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGCHLD, &old_child, nullptr);
    terminal->take_back();
    return result;
}

}  // namespace pc
