// What the door's own lifecycle writes into the call log.
#pragma once

#include <cstdint>

// At the start of open_door: with a call log, the door's exit is logged as
// the close of the call, with its exit code, however the application ends.
void start_call_log();
// The call as the drop file gives it: path, node, caller and line (never the
// password).
void log_call_start(const char* dropfile_path);
// What the caller's terminal is (screen size, character set, telnet
// terminal type) as the line has learned it at open; the close logs it
// again when it changed during the call.
void log_caller_terminal();
// One line for each of carrier loss, keyboard timeout, time expiry and sysop
// exit that has come about since the last look, and each line the sysop's
// console has to say (where it is served, a viewer refused).
void log_call_events();
// The logoff message close_door has chosen, for the close line; with
// `to_host` also a plain line on the host's standard error.
void log_logoff(const char* message, bool to_host);
