// The caller record and the kit's switches, with their start-up values, and
// their power-on reset.
#include <cstring>

#include "kit/doorkit.h"
#include "kit/lifecycle/power_on_reset.h"

namespace {

// The values other than zero at program start, for the definitions below and
// the reset alike. An array starts only from a literal of its own: the two
// texts are written out again there, and the test of the reset holds them to
// these.
constexpr char kLogoffMessage[] = "Returning to system, Please wait...      \r\n";
constexpr int16_t kLogoffColor = 13;
constexpr uint8_t kPageLength = 23;
constexpr char kNoTimeGiven[] = "12345";  // min_remaining and sec_remaining until a drop file says
constexpr flag_t kLogoffToCaller = 1;

}  // namespace

flag_t FORCEOFFHOOK = 0;
flag_t USERSFILE = 0;
flag_t LOGOFFMSG = 0;
// The text is 43 characters, so with its NUL it fills the 44 bytes exactly; a longer default needs
// a larger array here.
char logoff_msg[44] = "Returning to system, Please wait...      \r\n";
int16_t logoff_color = kLogoffColor;
// Index of the logoff text in close_door, where 0 or anything above 4 selects logoff_msg. The
// flags for why the call ended overwrite it there in the order sysop exit, timeout, time expired,
// carrier lost, and the last one set wins: timed_out and carrier_lost together give 1.
uint8_t option = 0;
uint8_t page_length = kPageLength;
// The key waits and the line editor compare this with exactly 1 to give up waiting.
flag_t DUMP_USER = 0;

flag_t PCB = 0, PCB12 = 0, WILDCAT = 0, GAP = 0;
flag_t DOOR32 = 0;
// With bit 0 set, close_door neither writes the drop-file image back nor closes dropfile_handle.
uint8_t line_format = 0;
uint8_t dropfile_lines = 0;
int16_t dropfile_handle = 0;
uint8_t* dropfile_image = nullptr;

char fullname[26];
char firstname[16];
char password[13];
char security_level[6];
int16_t user_record = 0;
UserRecord user;
flag_t expert = 0;
flag_t graphics = 0;
flag_t ansi_ng = 0;
char monitor_type[6];
char protocol[16];
char language[6];
char caller_bday[9];
char default_color[6];
uint8_t name_in_use = 0;
char* conferences = nullptr;
int16_t current_conf = 0;
uint8_t pcb_conf_a[6];
uint8_t pcb_conf_b[6];
uint8_t mem_msg[4];
char high_msg[11];
char last_file_scan[9];
char door_opened[6];
char total_doors[6];
char msgs_left[6];
char upload_total[6];
char dload_total[6];
char daily_bytes[6];
int16_t dload_limit = 0;
char daily_files[6];
char max_files[5];
char download_Kbytes[11];
char upload_Kbytes[11];
char main_dir[16];
char gen_dir[16];
char sysop_name[16];
char sysop_alias[16];
flag_t record_lock = 0;
char alias[26];
char bbs_id[31];
int16_t emulation = 0;

char baud_rate[7];
char bps_open[7];
int16_t port = 0;
char aport[4];
flag_t local = 0;
int16_t parity = 0;
flag_t error_connection = 0;
// An empty text or a leading blank counts as no node in the call log.
char node[6];
char netchat[2];
int16_t comm_type = 0;
int32_t comm_handle = 0;

char time_logged[6];
int16_t time_on = 0;
int16_t prev_used = 0;
int16_t time_limit = 0;
int16_t time_added = 0;
// Credit of this call: close_door adds it to time_credit_old, stores that sum in the drop-file
// image and zeroes this one, so it is not counted twice.
int16_t time_credit = 0;
int16_t time_credit_old = 0;
int16_t min_left = 0;
char min_remaining[6] = "12345";
char sec_remaining[6] = "12345";
char max_sec[6];
char event_time[6];
flag_t event_active = 0;
flag_t event_slide = 0;
char last_called[6];
char system_time_HHMMSS[9];
char todays_date_MMDDYY[9];
char door_start_time[9];

flag_t display = 0;
flag_t printer = 0;
flag_t pagebell = 0;
flag_t callalarm = 0;
char sysop_next[2];

volatile flag_t carrier_lost = 0;
volatile flag_t timed_out = 0;
flag_t sysop_exit_door = 0;
flag_t time_expired = 0;
volatile flag_t abort_output = 0;
// A request to redraw the status line: input and wait_keypress clear it on entry, then call
// refresh_status whenever they find it set.
volatile flag_t status_refresh = 0;
flag_t logoff_to_caller = kLogoffToCaller;

flag_t port_override = 0;
uint16_t com_base = 0;
uint8_t com_vector = 0;
uint8_t com_irq_mask = 0;
uint8_t port_active = 0;
// The scan code sits in the high byte for both key sources: Up, scan code 48h, reads 4800h whether
// it comes from the BIOS or the caller.
int16_t scan_code = 0;
// Who gave the last key: 0 nobody, 1 the local keyboard, 2 the caller.
int16_t key_source = 0;
// Not intact once get_nextpar has run: separators become NULs and the first byte turns into a 1 or
// 0 marker, so "R;5" is left as 1, NUL, "5".
char cmdline[128];
char par[128];
uint16_t linenum = 0;
char error_msg11[41];
char* display_buffer = nullptr;
int16_t users_handle = 0;
uint8_t* users_buffer = nullptr;
char port_scratch[16];
flag_t status_busy = 0;

// Keeps the copies in the reset below within their arrays: 44 bytes into 44, and 6 into 6 twice.
static_assert(sizeof kLogoffMessage <= sizeof logoff_msg && sizeof kNoTimeGiven <= sizeof min_remaining &&
              sizeof kNoTimeGiven <= sizeof sec_remaining);

namespace {

// Taking the array by reference keeps its full size for sizeof; a plain pointer does not match and
// fails to compile.
template <class T, size_t N>
void clear(T (&text)[N]) {
    std::memset(text, 0, sizeof text);
}

}  // namespace

// Puts the globals above back to their start-up values by hand, so a variable added there needs
// its line here too.
void kit_reset::caller_record() {
    FORCEOFFHOOK = USERSFILE = LOGOFFMSG = 0;
    clear(logoff_msg);
    std::memcpy(logoff_msg, kLogoffMessage, sizeof kLogoffMessage);
    logoff_color = kLogoffColor;
    option = 0;
    page_length = kPageLength;
    DUMP_USER = 0;

    PCB = PCB12 = WILDCAT = GAP = DOOR32 = 0;
    line_format = dropfile_lines = 0;
    dropfile_handle = 0;
    // Just the pointer is forgotten; nothing is freed here, and the handle above is zeroed without
    // being closed.
    dropfile_image = nullptr;

    clear(fullname), clear(firstname), clear(password), clear(security_level);
    user_record = 0;
    user = UserRecord{};
    expert = graphics = ansi_ng = 0;
    clear(monitor_type), clear(protocol), clear(language), clear(caller_bday), clear(default_color);
    name_in_use = 0;
    conferences = nullptr;
    current_conf = 0;
    clear(pcb_conf_a), clear(pcb_conf_b), clear(mem_msg);
    clear(high_msg), clear(last_file_scan), clear(door_opened), clear(total_doors), clear(msgs_left);
    clear(upload_total), clear(dload_total), clear(daily_bytes);
    dload_limit = 0;
    clear(daily_files), clear(max_files), clear(download_Kbytes), clear(upload_Kbytes);
    clear(main_dir), clear(gen_dir), clear(sysop_name), clear(sysop_alias);
    record_lock = 0;
    clear(alias), clear(bbs_id);
    emulation = 0;

    clear(baud_rate), clear(bps_open);
    port = 0;
    clear(aport);
    local = 0;
    parity = 0;
    error_connection = 0;
    clear(node), clear(netchat);
    comm_type = 0;
    comm_handle = 0;

    clear(time_logged);
    time_on = prev_used = time_limit = time_added = time_credit = time_credit_old = min_left = 0;
    clear(min_remaining), clear(sec_remaining);
    std::memcpy(min_remaining, kNoTimeGiven, sizeof kNoTimeGiven);
    std::memcpy(sec_remaining, kNoTimeGiven, sizeof kNoTimeGiven);
    clear(max_sec), clear(event_time);
    event_active = event_slide = 0;
    clear(last_called), clear(system_time_HHMMSS), clear(todays_date_MMDDYY), clear(door_start_time);

    display = printer = pagebell = callalarm = 0;
    clear(sysop_next);

    // Chaining these volatile flags would use the result of a volatile assignment, which C++20
    // deprecates.
    carrier_lost = 0;
    timed_out = 0;
    sysop_exit_door = time_expired = 0;
    abort_output = 0;
    status_refresh = 0;
    logoff_to_caller = kLogoffToCaller;

    port_override = 0;
    com_base = 0;
    com_vector = com_irq_mask = port_active = 0;
    scan_code = key_source = 0;
    // The word splitter's own position in cmdline is reset separately, by stacked_commands.
    clear(cmdline), clear(par);
    linenum = 0;
    clear(error_msg11);
    display_buffer = nullptr;
    users_handle = 0;
    users_buffer = nullptr;
    clear(port_scratch);
    status_busy = 0;
}
