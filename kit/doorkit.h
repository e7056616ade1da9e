// The door kit: the caller record that every part of the kit and the
// application share by name, and every operation an application may call.
//
// Conventions: a "flag" is a 16-bit word holding 0 or 1; text fields are
// zero-terminated and never hold more than their capacity (the array size
// minus one). Failures at open end the process with exit code 1 after a
// message on the local screen; later trouble only ever sets a run-state flag.
#pragma once

#include <cstdint>

#include "platform/pc.h"

using flag_t = int16_t;

// ---------------------------------------------------------------------------
// Switches and application fields

extern flag_t FORCEOFFHOOK;  // take the modem off hook after a lost carrier
extern flag_t USERSFILE;     // read the caller's USERS record at open
extern flag_t LOGOFFMSG;     // kept for applications; the kit never reads it
extern char progname[];      // defined by the application: its name and version
extern char logoff_msg[44];  // logoff message 0
extern int16_t logoff_color; // colour of the logoff message for ANSI callers
extern uint8_t option;       // logoff message index 0..4
extern uint8_t page_length;  // the caller's lines per screen: display_file asks "More:" after so many; 0: never
extern flag_t DUMP_USER;     // the caller must be dropped

// ---------------------------------------------------------------------------
// Drop-file kind and image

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
// Caller identity and account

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
extern char password[13];
extern char security_level[6];
extern int16_t user_record;
extern UserRecord user;
extern flag_t expert;
extern flag_t graphics;
extern flag_t ansi_ng;
extern char monitor_type[6];
extern char protocol[16];
extern char language[6];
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
extern char alias[26];    // the caller's handle on the board (DOOR32.SYS line 7)
extern char bbs_id[31];   // the board's software name and version (DOOR32.SYS line 4)
extern int16_t emulation; // the caller's terminal: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 max (DOOR32.SYS line 10)

// ---------------------------------------------------------------------------
// Connection

extern char baud_rate[6];
extern char bps_open[6];
extern int16_t port;     // COM 1..4; 0: none
extern char aport[4];
extern flag_t local;     // no UART is used
extern int16_t parity;
extern flag_t error_connection;
// Room for three digits: the newer PCBOARD.SYS layout gives the node as a
// byte, and nodes 100 to 255 must not lose a digit.
extern char node[4];
extern char netchat[2];
// DOOR32.SYS: 0 local, 1 serial, 2 telnet; and the host's handle of the
// caller's line (a socket descriptor for telnet; 0 or -1: none).
extern int16_t comm_type;
extern int32_t comm_handle;

// ---------------------------------------------------------------------------
// Time (whole minutes; times of day HH:MM)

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
// Sysop console flags

extern flag_t display;  // output mirrored on the local screen (only when 1)
extern flag_t printer;
extern flag_t pagebell;
extern flag_t callalarm;
extern char sysop_next[2];

// ---------------------------------------------------------------------------
// Run-state flags. The interrupt side only ever sets them to 1.

extern volatile flag_t carrier_lost;
extern volatile flag_t timed_out;
extern flag_t sysop_exit_door;
extern flag_t time_expired;
extern volatile flag_t abort_output;
extern volatile flag_t status_refresh;
extern flag_t logoff_to_caller;

// ---------------------------------------------------------------------------
// Globals of other parts of the kit that share this header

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

// Takes the command line, before open_door: --help and --version print on
// standard output and end the process with exit code 0; --NAME=VALUE sets
// DOORKIT_NAME for this run (a bad one: a message on standard error, exit
// code 1). Answers the drop-file path, the first other argument, or empty text.
char* door_arguments(int argc, char** argv);
void open_door(char* dropfile_path, char* users_path, char* port_arg);
// For a remote DOOR32.SYS call whose line the settings do not name: wires the
// UART to the socket handle the host passed. Answers 1 when the call has its
// line (or needs none), 0 after a message on the local screen and standard
// error when it has none.
int16_t take_dropfile_line(const char* dropfile_path);
void close_door();
int16_t parse_port_arg(const char* first, const char* second);  // 1 taken or none, 0 malformed
int16_t write_file(int16_t handle, const void* buffer, uint16_t count);  // 1 written, 0 failed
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

int16_t read_pcboard_sys(const char* path, uint16_t record_size);  // 0 ok, 1 failed
int16_t read_line_dropfile(const char* path);                      // 0 ok, 1 failed
int16_t read_users_record(const char* path, uint16_t record_size, UserRecord* record);  // 1 ok, 0 failed
uint16_t read_file(int16_t handle, void* buffer, uint16_t count);  // bytes read, 0 on failure
void dropfile_error(DropfileFailure kind, const char* path);
void store_dropfile_word(int16_t value, uint16_t offset);

// ---------------------------------------------------------------------------
// Serial line

void open_comm(int16_t com_number);
void close_comm();
void sio_putc(uint8_t b);
void sio_puts(const char* s);
uint16_t r_count();       // bytes waiting, 0xFFFF when none
uint16_t rqueue_get();
uint16_t tqueue_len();
uint16_t tqueue_room();
void flush_RQUEUE();
void raise_dtr();
void lower_dtr();
uint16_t check_cd();
void select_port(int16_t com_number);
void force_offhook();
void send_modem(const char* s);
void ck_wait(int16_t seconds);
void wait_thre();
void direct_putc(uint8_t ch);
void watchdog_tick(pc::Regs& r);
void break_handler(pc::Regs& r);
void reset_idle_timer();

// ---------------------------------------------------------------------------
// Output to the caller and the local screen

extern const char* const color_table[18];

void s_puts(const char* s);
void s_putstd(const char* s);
void s_putsn(const char* s);
void s_putc(int16_t ch);
int16_t s_putv(const char* first, ...);  // strings ended by a null pointer
void transmit_data(const char* s);
void newline();
void back_space(int16_t n);
void clear_eol();
void pos_cursor(int16_t row, int16_t col);
void clear_row(int16_t row);
void color(int16_t n);
void clr_screen();
void local_putc(uint8_t ch);
void local_puts(const char* s);
void console_puts(const char* s);

// The protected local window
void int10_hook(pc::Regs& r);
void dos_output_hook(pc::Regs& r);
void open_full_screen();
void restore_window();
void clear_screen();
void place_cursor(int16_t row, int16_t col);  // counted from 1
int16_t cursor_row();                         // counted from 1
int16_t cursor_col();                         // counted from 1
int16_t get_text_attr();
int16_t set_text_attr(int16_t attr);

// Screen files
void set_display_buffer(char* buffer);
// Shows a file to the caller and the local screen as stored (a TAB becomes a
// space), paged by page_length with the "More:" prompt unless a stacked or
// answered NS says nonstop; stops on Ctrl-K or DUMP_USER; empties cmdline and
// clears abort_output. 1 when error_msg11 was shown for a missing file, else 0.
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
// Only keys from the local keyboard may be given.
int16_t sysop_key(int16_t key_word);

// ---------------------------------------------------------------------------
// Line input, stacked commands and prompts. Every wait takes keys from both
// sides and ends at once when DUMP_USER is set.

// Reads one line into `buffer` (zeroed first; at most size - 1 characters),
// echoing to the caller and the local screen, a BEL for each character
// refused; ends on Enter or any unhandled extended key, not stored.
void input(char* buffer, uint16_t size);
void purge_buffer(char* buffer, uint16_t count);  // zeroes `count` bytes
void get_cmdline();                     // input into cmdline, upper-cased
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
// " Press (Enter) to continue: " to both sides, waits for Enter (or any
// local extended key) or DUMP_USER, then erases the prompt.
void force_enter();
int16_t check_CR();  // one look at the keys: 1 when it was a carriage return
// One look at the keys: 1 when the key equals `awaited`; a local extended
// key that is not is handed to sysop_key. The key is used up either way.
int16_t check_keypress(int16_t awaited);
// Waits for a key with the time check and the status refresh: its value, or
// 1 for an unhandled local extended key or a dropped caller.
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
// Writes " 0" (flag set) or "-1" (flag clear) at `offset` of the drop-file
// image and answers the new flag value.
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

char* read_clock(char* buffer);  // HH:MM:SS
char* read_date(char* buffer);   // MM/DD/YY
void stamp_door_start(char* time_buffer, char* date_buffer);
void apply_event_at_open();
void pcb12_time_left();
int32_t get_time();       // seconds since midnight
int16_t event_minutes();  // minute of the day of event_time
void check_time_left();   // keeps the image's minutes left current; ends the call at expiry
void adjust_time_allowed(int16_t minutes);
void display_time();
