// The host operations a DOS program has not got, which the door kit uses to
// meet today's boards: a file's reason for a refusal, a line on the host's
// standard error, a crash line in the call log, the command line's options,
// the caller's line as the settings or the drop file name it, and what the
// line has learned of the caller's terminal.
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

// Not a DOS service: how the host ended the call, which a modem's carrier
// cannot say. line_gone_for_certain answers, in a few words for the call
// log, why the caller's line is gone for certain: "the caller hung up" (end
// of file, a reset, EPIPE, EIO on a socket, pipe or pty, also behind bytes
// not yet read), "SIGHUP from the host" (on such a line), or "SIGTERM from
// the host" (on any line). It looks at the line afresh. It answers nullptr
// while the caller may still be there, and for a loss that is not certain:
// a serial device's carrier, which may blip and is sampled; a simulated line.
// host_end_signal answers the host's SIGTERM and SIGHUP in the order they
// came (`nth` 0 for the first, 1 for the second), in the same words,
// whatever the line; nullptr where none has come.
const char* line_gone_for_certain();
const char* host_end_signal(int nth);

// --- The command line, before the machine starts ---------------------------
// Takes the options in front of a program's other arguments and answers the
// index of the first other argument (argc when there is none). "--NAME=VALUE"
// sets the setting DOORKIT_NAME (NAME upper-cased, dashes as underscores) for
// this run, over the environment; "--help" or "-h" (a usage line naming
// `operand`, the settings and the options below) and "--version" (`version`)
// print on standard output and end the process with exit code 0; "--" ends
// the options. The options of the OpenDoors convention that boards' door
// entries carry are taken too, in any case, each value the next argument:
// -D PATH (or -DROPFILE) names the drop file, or a directory searched for it
// (find_dropfile, with -N NODE); -SOCKET N is the caller's socket as a
// DOOR32.SYS handle gives it, and -HANDLE N the same for a socket and
// --line=fd:N for any other descriptor, each over a line in the environment;
// -SILENT is --console=none where no console is set, -CP437UTF8 is
// --charset=utf8 unless that option is given, -NOFOSSIL does nothing, and
// -?, -H and -HELP are --help. An unknown option, a value its option does not
// take, an option of the convention that asks for what the drop file or the
// settings give (-L, -B, -P, -C, ...), the drop file or the line named twice:
// a message on standard error and exit code 1. An argument after the first
// other one (the drop-file path, unless -D named it) is left to the program,
// but one that names an option gets a line on standard error saying it is
// not taken. Nothing here starts the machine or opens a file (a directory
// named as the drop file is read); it must come before the first use of the
// machine.
int take_options(int argc, char** argv, const char* version, const char* operand);
// After take_options: the drop file the command line names (-D's path, else
// the first other argument; for a directory, the drop file found in it), or
// null when it names none.
char* dropfile_from_command_line();
// After take_options: for a directory named as the drop file that holds
// none, what was looked for in it ("no DOOR32.SYS, ... in it"); else empty.
const char* dropfile_search_note();
// After take_options: the descriptor -SOCKET (or -HANDLE of a socket) names,
// or -1.
int32_t socket_from_command_line();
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
// Whether the serial card has a line wired to it (the settings' line, once
// open, or a handle attach_line_handle wired): without one a remote call
// has no caller.
bool caller_line_wired();
// Wires the serial card to the connection the host hands over by number in
// its drop file: a connected stream socket on which the host has already set
// telnet up (the door offers nothing again, but escapes IAC and takes the
// protocol out, both ways). Answers null when wired, else what the handle is
// instead ("not a socket", ...).
const char* attach_line_handle(int32_t handle);

// --- The caller's terminal -------------------------------------------------
// Not a DOS service: a DOS door knew only the drop file's page length; a host
// line may know the caller's terminal itself: a telnet client's window size
// (NAWS) and terminal type (TTYPE), a pty's size, or the answers to a probe
// of the terminal (DOORKIT_PROBE, DOORKIT_CHARSET=auto).
struct CallerTerminal {
    // The screen, or 0 x 0 while not known: never a size below 2 x 2 or
    // beyond 500 x 500, which no real terminal has (some clients send 0 x 0
    // before their size).
    uint16_t rows = 0, cols = 0;
    const char* size_from = "";  // "telnet", "pty" or "probe"; "" while not known
    bool utf8 = false;           // the caller gets UTF-8; else the door's CP437 bytes as they are
    // Who chose the character set: "setting" (DOORKIT_CHARSET), "telnet" (the
    // client agreed to one), "terminal type", "probe", "typing" (what the
    // caller typed was UTF-8, or was not), or "fallback" (nothing told it:
    // the setting's fallback, for now).
    const char* charset_from = "setting";
    char type[41] = "";  // the terminal type the telnet client named, printable ASCII, or ""
};
// The caller's terminal as its line knows it now (nothing known when there is
// no line). A pty's size is read afresh at every call, so that a caller who
// resized is seen at once.
CallerTerminal caller_terminal();
// At open, once the serial port is the door's and before anything is sent
// to the caller: where the settings ask the caller's terminal itself (a
// probe), learns what the line allows (telnet's answers first, then the
// probe for what they did not say), waiting at most 300 ms for answers; it
// waits not at all when nothing is asked. Elsewhere the line's own news
// (a telnet client's window size) counts as it comes. A probe's answer leaves nothing on
// the caller's screen, and one that comes later still never reaches the door
// as typed keys.
void meet_caller_terminal();

// --- What the door kit asks of the platform ----------------------------------
// The settings in host_services.cpp, the UTF-8 and code page 437 in
// charset/, over what the platform has taken in.

// The call log's path as the settings give it (DOORKIT_LOG, --log=), or ""
// when they name none. Read afresh at each call; the text stays valid until
// the next one.
const char* settings_log_path();
// The caller's line as the settings name it (DOORKIT_LINE, --line=), in
// their own words ("stdio", "telnet:fd:5", a device's path), or "" when they
// name none. Valid while the machine runs.
const char* settings_line_name();

// One well-formed UTF-8 sequence at text[at], within the first `n` bytes:
// its code point into `code_point` and `at` past it, and true. False, with
// nothing changed, when text[at] starts none: a continuation byte, a byte
// F8h-FFh, a sequence cut short, an overlong form, a surrogate, or a code
// point past U+10FFFF.
bool next_utf8(const uint8_t* text, std::size_t n, std::size_t& at, uint32_t& code_point);
// UTF-8 text as code page 437, in place: ASCII as it is, a character of code
// page 437's upper half as its code 80h-FFh, a byte-order mark left out, and
// '?' for every other character (the glyphs the PC shows for the control
// codes too) and for each byte that starts no well-formed sequence. Answers
// the text's new length, never more than `n`.
std::size_t cp437_from_utf8(uint8_t* text, std::size_t n);

}  // namespace pc
