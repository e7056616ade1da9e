// The host operations a DOS program has not got, which the door kit uses to
// meet today's boards: a file's reason for a refusal, a line on the host's
// standard error, a crash line in the call log, the command line's options,
// and the caller's line as the settings or the drop file name it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Not a DOS service: the host's reason for the most recent open or create
// that was refused, in a few words to follow the file's name after a colon:
// "no such file", "permission denied", "a directory", "not a regular file",
// "locked by another program" (a sharing violation), or the C library's
// words for anything else. Empty until one is refused; kept until the next.
const char* last_file_error();
// Not a DOS service: one line of text for whoever started the door, on the
// host's standard error, which a DOS program has not got. Nothing is written
// when the sysop's terminal console draws the local screen on that terminal
// (the screen shows the text already), nor when standard error is the
// caller's line. A standard error nobody reads (a board's pipe it never
// empties) holds the door a moment at most: the line is then given up.
void host_report(const char* line);
// The same, written once the program has ended: after the sysop's terminal
// console has given its terminal back, so that the line stays in view below
// the last screen. Never on the caller's line.
void host_report_at_end(const char* line);
// Not a DOS service: should the process die of a fatal signal, the line
// "<date> <time> <prefix>killed by <signal>" is appended to `path` (the call
// log) on its way out. Texts longer than the room kept are cut; an empty
// path says nothing.
void note_crash_line(const char* path, const char* prefix);

// --- The command line, before the machine starts ---------------------------
// Takes the options in front of a program's other arguments and answers the
// index of the first other argument (argc when there is none). "--NAME=VALUE"
// sets the setting DOORKIT_NAME (NAME upper-cased, dashes as underscores) for
// this run, over the environment; "--help" or "-h" (a usage line naming
// `operand` and the settings) and "--version" (`version`) print on standard
// output and end the process with exit code 0; "--" ends the options. An
// unknown option or a value its setting does not take ends the process with
// a message on standard error and exit code 1. An argument after the first other one (the
// drop-file path) is left to the program, but one that names a setting as an
// option gets a line on standard error saying it is not taken. Nothing here
// starts the machine or touches a file; it must come before the first use of
// the machine.
int take_options(int argc, char** argv, const char* version, const char* operand);
// For a program that needed `operand` and was not given it: the usage line,
// pointing to --help, through host_report_at_end.
void say_usage_at_end(int argc, char** argv, const char* operand);

// --- The caller's line as the drop file names it ---------------------------
// Whether the settings name the caller's line (DOORKIT_LINE or --line=); that
// line is then the caller's, whatever the drop file says.
bool line_from_settings();
// The drop file has been read and the caller's line settled (a socket
// handle it names wired by attach_line_handle, or none): the sysop's
// terminal becomes the door's console now when this is a call a sysop
// started by hand, and is left alone when the board handed the caller over.
// A console on a socket (DOORKIT_CONSOLE=unix:PATH) is served from now on,
// at PATH with %N as `node`; `caller` and `program` are told to viewers
// that ask whose call it is.
void settle_console(const char* node, const char* caller, const char* program);
// A line for the call log from the sysop's console (where it is served, a
// viewer refused, a socket that could not be made): the oldest not yet
// taken, cut to fit `size` with its NUL; false when none is left.
bool take_console_note(char* line, std::size_t size);
// Wires the serial card to the connection the host hands over by number in
// its drop file: a connected stream socket on which the host has already set
// telnet up (the door offers nothing again, but escapes IAC and takes the
// protocol out, both ways). Answers null when wired, else what the handle is
// instead ("not a socket", ...).
const char* attach_line_handle(int32_t handle);

}  // namespace pc
