// The door kit: the caller record that every part of the kit and the door
// share by name, and every operation a door may call. This header is the
// manual: each operation says what it does, where its output goes (the
// caller, the local screen, or both) and what it reads or sets.
//
// A door: sets the switches, calls open_door with the drop-file path that
// door_arguments takes from its command line, talks to the caller with the
// output and input operations, polls DUMP_USER, calls close_door, and
// returns from main (exit() and pc::exit_process end it the same way: every
// byte still on its way reaches the caller). See examples/door/.
//
// Conventions: a "flag" is a 16-bit word holding 0 or 1; text fields are
// zero-terminated and never hold more than their capacity (the array size
// minus one). "Both" means the caller's line and, while `display` is 1, the
// local screen. Failures at open end the process with exit code 1 after a
// message on the local screen; later trouble only ever sets a run-state flag.
//
// Names. Every global and operation below lives in the global namespace
// under the name doors have always used for it, so a door must not declare
// any of them itself: its own `int port;` or `void display();` beside this
// header does not compile. The words taken that a door is likeliest to want:
//   alias color display expert graphics input language local node option
//   parity password port printer protocol user (and every name below, the
//   types flag_t, UserRecord and DropfileFailure, the namespace pc, and
//   progname, which the door defines).
// A door keeps its own globals and helpers in a namespace of its own, where
// they may reuse these words and hide the kit's; the kit's stay reachable as
// ::port and the like:
//   namespace mydoor { int port = 2323; }  // mydoor::port; ::port is the caller's COM port
// Where a door's global takes one of those words, the compiler's note shows
// the kit's line here, and the line says so. The calls added for door
// authors (dk_wait_key, dk_printf, ... at the end of this header) and their
// DK_ constants share one prefix, which a door leaves to the kit.
//
// The header and those it includes are valid C++17, so a door builds on the
// compiler's default standard; DOORKIT_VERSION ("MAJOR.MINOR.PATCH") and
// DOORKIT_VERSION_MAJOR, _MINOR and _PATCH name the kit's version. man 3
// doorkit lists the calls a door needs, in groups.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kit/doorkit_version.h"
#include "platform/pc.h"

using flag_t = int16_t;

// ---------------------------------------------------------------------------
// Switches and application fields: the door sets them before open_door (the
// logoff fields and page_length at any time before close_door); the kit only
// reads them, except DUMP_USER, which the kit sets too.

extern flag_t FORCEOFFHOOK;  // take the modem off hook after a lost carrier
extern flag_t USERSFILE;     // read the caller's USERS record at open
extern flag_t LOGOFFMSG;     // kept for applications; the kit never reads it
// progname: the door's name and version, which the door defines, in one of
// two forms. A const array at namespace scope belongs to its own file unless
// an earlier declaration says otherwise, and no one declaration fits both,
// so a door that defines it const says so before it includes this header,
// in every file that does:
//   #define DOORKIT_CONST_PROGNAME
//   #include "kit/doorkit.h"
//   const char progname[] = "MYDOOR 1.0";
#ifdef DOORKIT_CONST_PROGNAME
extern const char progname[];  // the door defines it: const char progname[] = "MYDOOR 1.0";
#else
extern char progname[];  // the door defines it: char progname[] = "MYDOOR 1.0"; const: #define DOORKIT_CONST_PROGNAME first
#endif
extern char logoff_msg[44];  // logoff message 0
extern int16_t logoff_color; // colour of the logoff message for ANSI callers
extern uint8_t option;       // logoff message index 0..4 (kit's name: a door's own goes in a namespace)
extern uint8_t page_length;  // the caller's lines per screen: display_file asks "More:" after so many; 0: never
extern flag_t DUMP_USER;     // the caller must be dropped

// ---------------------------------------------------------------------------
// Drop-file kind and image: set by open_door and its reader; read by
// close_door, the status line, the sysop keys and the time accounting. A door
// reads them.

extern flag_t PCB, PCB12, WILDCAT, GAP;
// The drop file is DOOR32.SYS, a line format: nothing is written back to it,
// and the status line and sysop keys treat it as they treat DOOR.SYS.
extern flag_t DOOR32;
extern uint8_t line_format;     // bit 0: a line-format drop file
extern uint8_t dropfile_lines;  // CR LF line ends counted
extern int16_t dropfile_handle;
extern uint8_t* dropfile_image;
extern uint16_t dropfile_size;  // PCBOARD.SYS bytes read at open: what close_door writes back

// ---------------------------------------------------------------------------
// Caller identity and account: filled from the drop file (and the USERS
// record when USERSFILE is set) inside open_door; the kit reads few of them
// afterwards, the door may read them all.

struct UserRecord {
    char name[26];
    char city[25];
    char password[13];
    char data_phone[14];
    char home_phone[14];
    char last_date[7];  // YYMMDD
    char last_time[6];
    char expert_flag[2];
    char protocol_letter[2];
    char scan_date[7];
    uint8_t security;
    int16_t times_on;
    uint8_t page_len;
    int32_t uploads;
    int32_t downloads;
    uint8_t bytes_today[8];
    char comment1[31];
    char comment2[31];
    int16_t elapsed;
    char expire_date[7];
    uint8_t expired_security;
    uint8_t last_conf;
    uint8_t conf_flags[6];
    uint8_t expired_conf_flags[6];
    uint8_t selected_conf_flags[6];
    uint8_t total_dl_bytes[8];
    uint8_t total_ul_bytes[8];
    char delete_flag[2];
    uint8_t msg_pointers[161];
};

extern char fullname[26];
extern char firstname[16];
extern char password[13];  // kit's name: a door's own goes in a namespace
extern char security_level[6];
extern int16_t user_record;
extern UserRecord user;    // kit's name: a door's own goes in a namespace
extern flag_t expert;      // kit's name: a door's own goes in a namespace
extern flag_t graphics;    // kit's name: a door's own goes in a namespace
extern flag_t ansi_ng;
extern char monitor_type[6];
extern char protocol[16];  // kit's name: a door's own goes in a namespace
extern char language[6];   // kit's name: a door's own goes in a namespace
extern char caller_bday[9];
extern char default_color[6];
extern uint8_t name_in_use;
extern char* conferences;
extern int16_t current_conf;
extern uint8_t pcb_conf_a[6];
extern uint8_t pcb_conf_b[6];
extern uint8_t mem_msg[4];
extern char high_msg[11];
extern char last_file_scan[9];
extern char door_opened[6];
extern char total_doors[6];
extern char msgs_left[6];
extern char upload_total[6];
extern char dload_total[6];
extern char daily_bytes[6];
extern int16_t dload_limit;
extern char daily_files[6];
extern char max_files[5];
extern char download_Kbytes[11];
extern char upload_Kbytes[11];
extern char main_dir[16];
extern char gen_dir[16];
extern char sysop_name[16];
extern char sysop_alias[16];
extern flag_t record_lock;
extern char alias[26];    // the caller's handle on the board (DOOR32.SYS line 7; kit's name: a door's own goes in a namespace)
extern char bbs_id[31];   // the board's software name and version (DOOR32.SYS line 4)
extern int16_t emulation; // the caller's terminal: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 max (DOOR32.SYS line 10)

// ---------------------------------------------------------------------------
// Connection: filled from the drop file inside open_door, which then decides
// `local` from baud_rate; read by the serial driver and the status line.

// Room for six digits: the line formats write 115200 whole (PCBOARD.SYS
// has five places).
extern char baud_rate[7];
extern char bps_open[7];
extern int16_t port;     // COM 1..4; 0: none (kit's name: a door's own goes in a namespace)
extern char aport[4];
extern flag_t local;     // no UART is used (kit's name: a door's own goes in a namespace)
extern int16_t parity;   // kit's name: a door's own goes in a namespace
extern flag_t error_connection;
// Room for five digits: the line formats give nodes up to 65535 whole (the
// newer PCBOARD.SYS layout gives the node as a byte, 0 to 255).
extern char node[6];     // kit's name: a door's own goes in a namespace
extern char netchat[2];
// DOOR32.SYS: 0 local, 1 serial, 2 telnet; and the host's handle of the
// caller's line (a socket descriptor for telnet; 0 or -1: none).
extern int16_t comm_type;
extern int32_t comm_handle;

// ---------------------------------------------------------------------------
// Time (whole minutes; times of day HH:MM): filled from the drop file and the
// clock inside open_door; check_time_left, adjust_time_allowed and
// display_time keep them current while the door runs.

extern char time_logged[6];
extern int16_t time_on;
extern int16_t prev_used;
extern int16_t time_limit;
extern int16_t time_added;
extern int16_t time_credit;
extern int16_t time_credit_old;
extern int16_t min_left;
extern char min_remaining[6];
extern char sec_remaining[6];
extern char max_sec[6];
extern char event_time[6];
extern flag_t event_active;
extern flag_t event_slide;
extern char last_called[6];
extern char system_time_HHMMSS[9];
extern char todays_date_MMDDYY[9];
extern char door_start_time[9];

// ---------------------------------------------------------------------------
// Sysop console flags: from the drop file at open, toggled by the sysop's
// keys while the door runs, shown on the status line.

extern flag_t display;  // output mirrored on the local screen (only when 1; kit's name: a door's own goes in a namespace)
extern flag_t printer;  // kit's name: a door's own goes in a namespace
extern flag_t pagebell;
extern flag_t callalarm;
extern char sysop_next[2];

// ---------------------------------------------------------------------------
// Run-state flags: set to 1 while the door runs by the serial driver and the
// watchdog (the interrupt side only ever sets them), the time check and the
// sysop's keys, each with DUMP_USER; close_door picks the logoff message
// from them. A door reads them.

extern volatile flag_t carrier_lost;
extern volatile flag_t timed_out;
extern flag_t sysop_exit_door;
extern flag_t time_expired;
extern volatile flag_t abort_output;
extern volatile flag_t status_refresh;
extern flag_t logoff_to_caller;

// ---------------------------------------------------------------------------
// The kit's own working state, shared by name between its parts: set and
// read by the kit while the door runs. A door may read scan_code,
// key_source, cmdline, par and linenum; it leaves the rest alone.

extern flag_t port_override;
extern uint16_t com_base;
extern uint8_t com_vector;
extern uint8_t com_irq_mask;
extern uint8_t port_active;
extern int16_t scan_code;
extern int16_t key_source;
extern char cmdline[128];
extern char par[128];
extern uint16_t linenum;
extern char error_msg11[41];
extern char* display_buffer;
extern int16_t users_handle;
extern uint8_t* users_buffer;
extern char port_scratch[16];
extern flag_t status_busy;
extern uint8_t text_attr;
// The local window, BIOS rows and columns: text scrolls in top..bottom.
extern uint8_t window_top, window_left, window_right;
extern volatile uint8_t window_bottom;
extern volatile uint16_t watchdog_busy;
extern flag_t fifo_enabled;    // the UART reported FIFOs when the port was opened
// Handlers the kit found on 10h and 21h at open; its own hooks chain to them.
extern pc::Handler old_int10;
extern pc::Handler old_int21;

// ---------------------------------------------------------------------------
// Door lifecycle

// Takes the command line, before open_door: --help (or -h) and --version
// (progname and the kit's version) print on standard output and end the
// process with exit code 0; --NAME=VALUE sets DOORKIT_NAME for this run (a
// bad one: a message on standard error, exit code 1); the options of the
// OpenDoors convention that boards' entries carry are taken too (-D PATH,
// a drop file or a directory holding it, -N NODE, -SOCKET N, -HANDLE N, ...;
// those that ask for what the drop file gives are refused with the reason).
// Answers the drop-file path (-D's, or the first other argument; for a
// directory, the drop file found in it), or empty text, on which open_door
// fails; for empty text a usage line pointing to --help also goes to
// standard error when the door ends.
char* door_arguments(int argc, char** argv);
// Opens the call: reads the drop file (PCBOARD.SYS, CALLINFO.BBS, DOOR32.SYS
// or DOOR.SYS, by the name in the path, in any case; the path is only read,
// never changed, and opened as given) and the USERS record when
// USERSFILE is set, takes a PORT argument from port_arg or users_path, takes
// over the serial port and the interrupt vectors, draws the status line,
// starts the call log and sends a line end to both. Any failure: a message on
// the local screen and standard error, exit code 1.
// All three are only read: "" and literals may be given.
void open_door(const char* dropfile_path, const char* users_path, const char* port_arg);
// For a remote call whose line the settings do not name: wires the UART to
// the socket handle the host passed, on the command line (-SOCKET) or in
// DOOR32.SYS. Answers 1 when the call has its
// line (or needs none), 0 after a message on the local screen and standard
// error when it has none.
int16_t take_dropfile_line(const char* dropfile_path);
// Ends the call: for PCBOARD.SYS writes the time credit and the image back
// and clears both screens unless the caller is being dropped; then sends a
// line end and the logoff message chosen from the run-state flags (in
// logoff_color for ANSI callers) to both, or to the local screen only after a
// lost carrier (with the modem taken off hook when FORCEOFFHOOK is set), and
// lets the transmit queue drain before the port and the vectors are handed
// back; the logoff goes into the call log. The door then returns from main.
void close_door();
// For tests, and for a host that runs several calls in one process: puts
// every global of the kit back to its value at program start, as a fresh
// process has it (the caller record and the switches with their defaults,
// the serial driver's queues and flags, the watchdog's counters, the key,
// line-input, output, window, status-line and time state), and takes the
// call log's hook off DOS, where it stays after close_door for the exit
// line. Call it with no call open: before open_door, or after close_door.
// Apart from that hook nothing of the PC is touched: its memory, the files a
// call leaves open (the drop file, the USERS file), its vectors and devices
// are the platform's to put back.
void dk_power_on_reset();
// Takes "PORT:base:irq" (base in hexadecimal, IRQ 0-7) from whichever
// argument holds PORT and sets port_override, com_base, com_vector and
// com_irq_mask: 1 when taken or absent, 0 after the usage message on the
// local screen.
int16_t parse_port_arg(const char* first, const char* second);
int16_t write_file(int16_t handle, const void* buffer, uint16_t count);  // writes all of it: 1, else 0
// Appends one line, after the date, time, progname and node, to the call log
// that DOORKIT_LOG names (nothing when unset); nothing reaches the caller or
// the screen. Control characters in `text` are written as "?".
void log_call_event(const char* text);
// Reports trouble the local screen shows: `message` without its BEL, CR and
// LF as one line on the host's standard error, and as "failure: ..." in the
// call log; the caller and the screen get nothing more.
void report_failure(const char* message);

// ---------------------------------------------------------------------------
// Drop files and the USERS file

// not_writable: a file the door must write back (PCBOARD.SYS) can only be read.
enum class DropfileFailure { memory, open, read, not_writable };

// The readers fill the caller record and the kind flags; a failure shows its
// message on the local screen (dropfile_error) and answers 1 (0 for
// read_users_record). open_door calls them; a door seldom does.

// Reads PCBOARD.SYS into dropfile_image and keeps it open for close_door: 0 ok, 1 failed
int16_t read_pcboard_sys(const char* path, uint16_t record_size);
// Reads DOOR.SYS, CALLINFO.BBS or DOOR32.SYS: 0 ok, 1 failed
int16_t read_line_dropfile(const char* path);
// Reads record user_record of the USERS file into *record: 1 ok, 0 failed
int16_t read_users_record(const char* path, uint16_t record_size, UserRecord* record);
uint16_t read_file(int16_t handle, void* buffer, uint16_t count);  // bytes read (never more than count), 0 on failure
// The reader's failure message on the local screen, the path upper-cased
// there; and to the host through report_failure, the path as given and, for
// an open, the host's reason (pc::last_file_error: "no such file", ...).
void dropfile_error(DropfileFailure kind, const char* path);
// Stores a 16-bit value at a byte offset of dropfile_image, for close_door to write back
void store_dropfile_word(int16_t value, uint16_t offset);

// ---------------------------------------------------------------------------
// Serial line

// open_door and close_door call open_comm and close_comm; a door sends
// through the output operations below rather than these.

// Tests carrier, programs the UART and the 8259, hooks 08h, 10h, 21h, 23h and the COM IRQ
void open_comm(int16_t com_number);
// Lets the transmit queue drain (not past a lost carrier), puts UART, 8259 and vectors back
void close_comm();
void sio_putc(uint8_t b);            // one byte into the transmit queue, dropped when it is full; caller only
void sio_puts(const char* s);        // text into the transmit queue, waiting for room; caller only
uint16_t r_count();                  // bytes from the caller waiting, 0xFFFF when none
uint16_t rqueue_get();               // the next byte from the caller, 0 when none
uint16_t tqueue_len();               // bytes still queued for the caller
uint16_t tqueue_room();              // room left in the transmit queue; 0 without an open port
void flush_RQUEUE();                 // drops every byte the caller sent that was not read yet
void raise_dtr();                    // DTR and RTS on
void lower_dtr();                    // DTR and RTS off: the modem hangs up
uint16_t check_cd();                 // the UART's modem status register (0x80: carrier)
// Picks COM1-4 (unless a PORT argument did), raises DTR, tests carrier; sets port_active
void select_port(int16_t com_number);
void force_offhook();                // drops and raises DTR, then sends "ATH1\r" to the modem
void send_modem(const char* s);      // text straight to the UART, past the queue, the local screen and flow control
void ck_wait(int16_t seconds);       // waits so long with the interrupts running (10 ms for 0)
void wait_thre();                    // waits until the UART can take a byte, or timed_out
void direct_putc(uint8_t ch);        // one byte to the local screen and straight to the UART; DUMP_USER without carrier
// Timer 08h: carrier, inactivity minutes and status refresh; sets the run-state flags
void watchdog_tick(pc::Regs& r);
void break_handler(pc::Regs& r);     // Ctrl-Break 23h: sets DUMP_USER instead of ending the program
void reset_idle_timer();             // starts the inactivity count afresh

// ---------------------------------------------------------------------------
// Output to the caller and the local screen

// Nothing reaches the caller after a lost carrier; ANSI codes go out only
// to a caller with `graphics` set. Locally, the BIOS path draws plain text in
// text_attr (an escape sequence shows as glyphs), the console path lets the
// ANSI console driver interpret escape sequences.

extern const char* const color_table[18];  // the ANSI sequence of each colour number 0-17

void s_puts(const char* s);     // text to both; locally by the BIOS path: plain text
void s_putstd(const char* s);   // text to both; locally by the console path: for ANSI sequences
void s_putsn(const char* s);    // text to the local screen only (BIOS path)
void s_putc(int16_t ch);        // one character to both, but only while display is 1 (the caller's copy too)
int16_t s_putv(const char* first, ...);  // s_puts of each string up to a null pointer; answers 0
// What printf would format, sent as s_puts sends it: to the caller, and on
// the local screen's BIOS path while display is 1 (so it is for plain text;
// colours go through color). The compiler checks the format against the
// arguments. A text longer than any buffer of the kit is sent whole, as the
// transmit queue makes room, never cut; a NUL it formats (%c of 0) is left
// out. Answers the number of bytes formatted, or -1, with nothing sent, when
// the format fails or the memory for a text over 255 bytes is refused.
[[gnu::format(printf, 1, 2)]] int s_printf(const char* format, ...);
void transmit_data(const char* s);  // text to the caller only (unless the carrier was lost)
void newline();                 // CR LF to both; counts linenum
void back_space(int16_t n);     // erases n characters on both ("\b \b" each)
void clear_eol();               // ANSI caller: erases to the end of the line on both
// ANSI caller: cursor to row, col (from 1) on both; out of 1-25, 1-80 ignored
void pos_cursor(int16_t row, int16_t col);
void clear_row(int16_t row);    // ANSI caller: pos_cursor(row, 1), then clear_eol
// Colour n (0-17; 7 otherwise or without graphics) into text_attr, its sequence to both for ANSI callers
void color(int16_t n);  // kit's name: a door's own goes in a namespace
// Clears both screens (ANSI: ESC[2J, else form feed to the caller); nothing when DUMP_USER
void clr_screen();
void local_putc(uint8_t ch);    // one character to the local screen by the BIOS path
void local_puts(const char* s); // text to the local screen by the BIOS path
void console_puts(const char* s);  // text to the local screen by the console path

// The protected local window: local screen only, nothing to the caller. The
// two bottom rows belong to the status line; text scrolls above them.
void int10_hook(pc::Regs& r);      // on 10h while the door runs: keeps BIOS scrolls and line feeds in the window
void dos_output_hook(pc::Regs& r); // on 21h while the door runs: the same for DOS character output
void open_full_screen();           // lets the window take all 25 rows (for a shell)
void restore_window();             // gives the status rows back to the status line
void clear_screen();               // clears the whole local screen, cursor home; asks for a status redraw
void place_cursor(int16_t row, int16_t col);  // local cursor to row, col, counted from 1
int16_t cursor_row();                         // local cursor row, counted from 1
int16_t cursor_col();                         // local cursor column, counted from 1
int16_t get_text_attr();                      // text_attr, the local colour of the BIOS path
int16_t set_text_attr(int16_t attr);          // sets text_attr; answers attr

// Screen files
void set_display_buffer(char* buffer);  // the buffer display_file reads 2000-byte pieces into (open_door gives it one)
// Shows a file to the caller and the local screen as stored (a TAB becomes a
// space, a NUL is left out), paged by page_length with the "More:" prompt
// unless a stacked or answered NS says nonstop; stops on Ctrl-K or DUMP_USER;
// empties cmdline and clears abort_output. 1 when error_msg11 was shown for a
// missing file, else 0.
int16_t display_file(const char* path);
// The page prompt "More: (Enter) or (Y)es, (N)o, (NS)nonstop? ", erased after
// the answer: 0 nonstop, 1 go on, 2 stop.
int16_t nomore();
// One look at the keys for Ctrl-K (other keys are used up); 1 also when the
// caller's Ctrl-K set abort_output.
int16_t check_abort_key();

// ---------------------------------------------------------------------------
// Keys: one stream from the local keyboard and the caller. A key value is a
// character code, or 13 with scan_code set for a key without a character.

extern flag_t extended_key;         // the last local key had no character
extern int16_t local_key;           // the last local key's value; 0: none found
extern flag_t remote_scan_pending;  // a NUL came from the caller: a scan code follows
extern uint8_t cmdline_parsing;     // get_nextpar goes on in cmdline (1) or starts afresh (0)

// Polls the local keyboard without waiting: 0 none, 1 a key, 2 a key without
// a character. Sets local_key, scan_code, extended_key; a key resets the
// inactivity count.
int16_t keystat();
int16_t get_local_key();  // local_key
// A local key, else a byte from the caller, else 0; sets key_source (0, 1, 2).
int16_t inkey();
// A local key or 0; sets key_source to 1 when it returns one.
int16_t getkey();
// At most one byte from the caller's receive queue, or 0. A NUL and the byte
// after it give 13 with scan_code set; sets key_source to 2 when it took one.
int16_t sio_getbyte();
// Answers 1 when it handled the local extended key `key_word` (scan code in
// the high byte), 0 when not; the sysop's keys are listed in the README.
// Only keys from the local keyboard may be given. The key waits below take
// every key of that list as the sysop's, also one that does nothing on the
// call's drop file (F3, F4, F7, Alt-N and Alt-X answer 0 but for
// PCBOARD.SYS): it is never a key of the caller's.
int16_t sysop_key(int16_t key_word);

// ---------------------------------------------------------------------------
// Line input, stacked commands and prompts. Every wait takes keys from both
// sides and ends at once when DUMP_USER is set.

// Reads one line into `buffer` (zeroed first; at most size - 1 characters),
// echoing to the caller and the local screen; ends on Enter or any extended
// key that is not the sysop's, not stored. Stores 20h-FEh (CP437 letters and symbols
// included); Backspace (08h) and DEL (7Fh) erase the last character; a
// character that finds the buffer full gets a BEL. The other controls and
// FFh are ignored without a sound, and so is a caller's escape sequence (ESC
// "[" or ESC "O", parameter bytes, final byte, as terminals send their
// cursor and function keys), however the line splits it; an ESC that nothing
// follows within about a quarter of a second is the Esc key, also ignored.
void input(char* buffer, uint16_t size);  // kit's name: a door's own goes in a namespace
void purge_buffer(char* buffer, uint16_t count);  // zeroes `count` bytes
// input into cmdline, upper-cased: a-z, and the CP437 letters that have a
// capital in CP437 (ä Ä, é É, σ Σ, ...); the others stay as typed.
void get_cmdline();
void get_cmdline_raw(int16_t erase);    // get_cmdline, then erases `erase` characters with "\b \b"
// The next word of cmdline (separated by spaces and semicolons) into par:
// 1, or 0 when none is left. The first byte of cmdline then marks whether
// words may remain.
uint8_t get_nextpar();
// `first` in colour 14 and `second` in colour 10 to the caller and the local
// screen; the colour before is put back.
void prompt_def(const char* first, const char* second);
void get_def(const char* first, const char* second);   // prompt_def, then get_cmdline
void get_defn(const char* first, const char* second);  // prompt_def, "(Enter=none? ", get_cmdline
void get_defen(const char* first);                     // prompt_def with "(Enter=none? ", get_cmdline
void get_defyn(const char* first, int16_t default_yes);  // "Enter=yes " or "Enter=no ", get_cmdline
// " Press (Enter) to continue: " to both sides, waits for Enter (or a local
// extended key that is not the sysop's) or DUMP_USER, then erases the prompt.
void force_enter();
int16_t check_CR();  // one look at the keys: 1 when it was a carriage return
// One look at the keys: 1 when the key equals `awaited`; a local extended
// key goes to sysop_key first, and one of the sysop's is never the key
// looked for. The key is used up either way.
int16_t check_keypress(int16_t awaited);
// Waits for a key with the time check and the status refresh: its value, or
// 1 for a local extended key that is not the sysop's, or a dropped caller.
int16_t wait_keypress();

// ---------------------------------------------------------------------------
// The sysop's console: status line on the local screen's two bottom rows
// (nothing of it goes to the caller), sysop keys and the DOS shell

extern int16_t status_page;         // page drawn next: 1 caller, 2 key list, 3 port status
extern int16_t sysop_next_choice;   // sysop-next letter to apply: 0 "N", 1 "X", 3 none chosen yet
extern const char sysop_next_letters[3];  // "N", "X", blank
extern char status_line1[81];       // the caller page's two rows, as last built
extern char status_line2[81];

// Draws the page in status_page on the local status rows; cursor and colour
// are put back afterwards.
void draw_status();
// Draws the caller page unless a drawing runs or display is off; always
// clears status_refresh.
void refresh_status();
// Blanks the local status rows (black on white) unless a drawing runs or
// display is off, and clears status_refresh.
void clear_status();
// Blanks the status rows and draws the next page: caller, key list, port status, caller.
void next_status_page();
// Alt-N (0) or Alt-X (1): sets or clears the sysop-next letter in drop-file
// byte 8 (PCBOARD.SYS only) and shows it on the local status row.
void choose_sysop_next(int16_t choice);
// The sysop-next letter at row 24, column 74 of the local screen: the stored
// one (0), or sysop_next_choice applied to drop-file byte 8 (1).
void show_sysop_next(int16_t apply);
// Flips `flag`: writes its new value at `offset` of the drop-file image
// ("-1" on, " 0" off) and answers it.
int16_t toggle_dropfile_flag(int16_t flag, uint16_t offset);
// F9: switches the local mirror off (local screen cleared) or on again
// ("<Screen Display On>" locally, status line redrawn); drop-file offset 0.
void toggle_display();
// F5: tells the caller, runs COMSPEC on the sysop's terminal and waits, then
// redraws the local status line and welcomes the caller back by first name.
void leave_for_dos();
// Runs `command_line` through the command interpreter on the sysop's
// terminal with the watchdog suspended, nothing sent to the caller; answers
// its result code, or -1 when nothing could run (no terminal, no COMSPEC).
int16_t dos_shell(const char* command_line);
// Suspends the timer watchdog (no carrier or inactivity checks) until the
// next shell returns.
void debug_on();

// ---------------------------------------------------------------------------
// Time

// Nothing here is sent anywhere unless it says so.
char* read_clock(char* buffer);  // the time of day, HH:MM:SS, into buffer (9 bytes); answers buffer
char* read_date(char* buffer);   // the date, MM/DD/YY, into buffer (9 bytes); answers buffer
void stamp_door_start(char* time_buffer, char* date_buffer);  // the clock and date now, also into door_start_time
// Cuts min_left to the host's event (with a warning to both); moves time_credit to time_credit_old
void apply_event_at_open();
void pcb12_time_left();   // older PCBOARD.SYS: min_left from time_limit and time_logged
int32_t get_time();       // seconds since midnight
int16_t event_minutes();  // minute of the day of event_time
void check_time_left();   // keeps the image's minutes left current; at expiry sets time_expired and DUMP_USER
// Grants (or takes) minutes of credit, cut to the host's event with a warning to both
void adjust_time_allowed(int16_t minutes);
void display_time();      // "(N used, M left) " to both, in colour for ANSI callers

// ---------------------------------------------------------------------------
// Calls for door authors: each answers what the caller did, keeps every rule
// of the kit's waits (the sysop's keys work, the caller's time is checked,
// the status line kept, and a dropped caller, a lost carrier, the time used
// up or the sysop's F8 end it at once with DK_DROPPED), and takes its text
// as const.

// What the waits and prompts below answer when the caller must go
// (DUMP_USER is set); nothing more is asked then.
constexpr int16_t DK_DROPPED = -1;

// The minutes the caller has left now: min_left (the minutes at open) plus
// time_credit, less the minutes since door_start_time, over midnight too;
// what display_time shows as "left". 0 is the last minute; below 0 the
// next time check ends the call.
int16_t dk_minutes_left();

// Waits for a key from either side and answers its character (1-255: Enter
// is 13, Esc 27, Backspace 8). Nothing is echoed. Keys without a character
// do not answer: the sysop's function keys (which do what they always do),
// and the caller's cursor and function keys (escape sequences, taken whole,
// or a NUL and a scan code). An Esc from the caller answers once a quarter
// second shows that no sequence follows it.
int16_t dk_wait_key();
// As dk_wait_key, for one of `keys` only: answers that character as `keys`
// has it (a letter typed in either case answers the letter of `keys`);
// every other key is passed over. "YN", "\r" for Enter, "\x1b" for Esc;
// empty text or null waits for any key.
int16_t dk_wait_keys(const char* keys);
// `question` in colour 14 and "Enter=yes " or "Enter=no " in colour 10, as
// get_defyn, then one line: 1 for yes, 0 for no (its first word starting
// with Y or N, or Enter alone for the default), then a line end to both.
// Any other answer asks again on a new line. Words after the first stay in
// cmdline for get_nextpar, as get_defyn leaves them ("Y NS").
int16_t dk_ask_yn(const char* question, int16_t default_yes);
// `question` in colour 14 and the bounds in colour 10 ("(1-100) ", or
// "(-5 to 5) "), then one line: a whole number from low to high (either
// order), blanks and a sign allowed, goes into *number (unless null) and
// answers 1, after a line end to both. Anything else, an empty line
// included, asks again on a new line.
int16_t dk_ask_number(const char* question, int32_t low, int32_t high, int32_t* number);

// What printf would format, with colours written inline: {yellow} or {14}
// does what color(14) does where it stands, so an ANSI caller gets the
// colour's sequence and a caller without graphics nothing, and the text
// after it is drawn locally in that colour. The names are those of the
// colour table: reset, blue, green, cyan, red, magenta, brown, grey, dark
// grey, light blue, light green, light cyan, light red, light magenta,
// yellow, white, black on grey, red on grey ("gray" too); the numbers 0-17.
// "{{" is a "{"; any other brace is text. Codes are read from the format
// only, never from what an argument brings. Text goes out as s_puts sends
// it, a NUL it formats left out, and the colour of the last code stays
// set. Answers the bytes of text formatted, or -1 with nothing sent when
// the format fails, holds %n or a numbered argument ("%1$d"), or the memory
// for a conversion over 255 bytes is refused.
[[gnu::format(printf, 1, 2)]] int dk_printf(const char* format, ...);
[[gnu::format(printf, 1, 0)]] int dk_vprintf(const char* format, va_list args);

// Shows the screen `name` in the form the caller's terminal takes, with
// display_file: name.ANS to a caller with graphics, name.TXT to one
// without and to an ANSI caller when there is no .ANS (the extension in the
// case of the name's last letter: "welcome" finds welcome.ans). Answers 1
// when a screen was shown, to its end or until the caller stopped it; 0
// when there was none, after display_file's message for the .TXT name.
int16_t dk_show_screen(const char* name);
