// DOS environment lookup and program execution, mapped to the host.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/pc.h"

namespace pc {

const char* dos_getenv(const char* name) { return std::getenv(name); }

int dos_exec(const char* program, const char* command_line) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (program) {
            execl(program, program, command_line && *command_line ? command_line : nullptr, nullptr);
        } else {
            const char* shell = std::getenv("COMSPEC");
            if (!shell || !*shell) shell = "/bin/sh";
            if (command_line && *command_line)
                execl(shell, shell, "-c", command_line, nullptr);
            else
                execl(shell, shell, nullptr);
        }
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pc
