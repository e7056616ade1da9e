// Showing a screen file to the caller, byte for byte as stored (NULs left
// out), in pieces of at most 254 bytes through the console path, paged by
// the caller's page length with the "More:" prompt. Ctrl-K from either side,
// DUMP_USER and the caller's time end a display early.
//
// Where the line knows the caller's screen, a page also fits it: at most
// one line fewer than its rows, so that the prompt on the last row scrolls
// none of the page away; on a screen narrower than 80 columns lines are
// counted as they wrap there, and the prompt takes the rows it wraps onto.
// The size is taken afresh for every page, so a caller who resizes has
// pages that fit from the next one on.
#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"
#include "kit/lifecycle/power_on_reset.h"

namespace {

constexpr uint16_t kPieceSize = 2000;
constexpr int kPendingSize = 254;
constexpr uint16_t kWrapColumn = 81;  // a byte past this column starts a new line
constexpr uint16_t kScreenWidth = 80;
constexpr unsigned kPromptWidth = 44;  // the prompt's two texts
// The prompt's two texts are 44 characters; the further erasures only
// blank the left margin again.
constexpr int16_t kPromptErase = 61;

char* the_buffer = nullptr;

// A NUL in the file would end the text early and lose the rest of the
// piece: the runs between NULs go out one after the other, the NULs
// themselves (which terminals pass over) left out.
void send_pending(char* pending, int& count) {
    pending[count] = '\0';
    for (const char* run = pending; run < pending + count; run += std::strlen(run) + 1) {
        if (*run) s_putstd(run);
    }
    count = 0;
    reset_idle_timer();
}

bool starts_with_ns(const char* s) { return s[0] == 'N' && s[1] == 'S'; }

// A byte as the caller gets it: a TAB as one space, every other unchanged.
char taken(char b) { return b == '\t' ? ' ' : b; }

// The abort poll. `nothing_typed` tells whether it found no key waiting on
// either side, in which case it has only looked and leaves the key state as
// a poll that found nothing would.
int16_t abort_poll(bool& nothing_typed) {
    nothing_typed = pc::bios_keyboard_empty() && r_count() == 0xFFFF;
    if (nothing_typed) {
        scan_code = 0;
        extended_key = 0;
        local_key = 0;
        key_source = 0;
        return abort_output;
    }
    if (check_keypress(pc::ascii::ctrl_k)) return 1;
    return abort_output;
}

// One display: the counters and the paging switch. The text not yet sent
// is show()'s own, so that these stay in registers across the abort poll.
struct Display {
    bool paging = true;
    uint16_t lines = 0;
    uint16_t column = 0;
    int count = 0;
    uint16_t page = page_length;      // lines of this page
    uint16_t wrap = kWrapColumn;

    // The drop file's page length, cut to the caller's screen where the
    // line knows it.
    void fit_page() {
        page = page_length;
        wrap = kWrapColumn;
        if (page_length == 0 || !paging) return;
        const pc::CallerTerminal t = pc::caller_terminal();
        if (t.rows == 0) return;
        // The prompt's rows, with room for the cursor after it.
        const unsigned prompt_rows = (kPromptWidth + t.cols) / t.cols;
        if (t.rows > prompt_rows && t.rows - prompt_rows < page) page = static_cast<uint16_t>(t.rows - prompt_rows);
        if (t.cols < kScreenWidth) wrap = static_cast<uint16_t>(t.cols + 1u);
    }

    bool page_full() const { return paging && page != 0 && lines >= page; }
    // Whether the line count can bring a page prompt at all.
    bool counts_lines() const { return paging && page != 0; }

    void count_line(char b) {
        ++column;
        if (b == '\n') {
            ++lines;
            column = 0;
        }
        if (column > wrap) {
            ++lines;
            column = 0;
        }
    }

    // The page prompt and what follows it; false when the caller said stop.
    bool ask_more() {
        lines = 0;
        const int16_t answer = nomore();
        if (answer == 2) return false;
        if (answer == 0) paging = false;
        fit_page();
        check_time_left();
        return true;
    }

    // Shows the open file; false when it stopped at the prompt.
    //
    // The abort poll is made before every byte; when it finds nothing typed
    // on either side, the bytes up to the next send are taken without it.
    // Nothing from that poll to the next send enters the machine, so no
    // interrupt can come in that stretch: no key can reach the keyboard
    // buffer or the receive queue, and neither a Ctrl-K from the caller nor
    // anything else can set abort_output or DUMP_USER. Each of those polls
    // would find just what the first found. A waiting key is read by a poll
    // of its own before each byte, as ever, and may end the display at any
    // of them; so may anything that came during a page prompt.
    bool show(int16_t handle) {
        char pending[kPendingSize + 1];
        bool prompt_due = false;
        for (;;) {
            const uint16_t got = read_file(handle, the_buffer, kPieceSize);
            if (got == 0) return true;
            for (uint16_t i = 0; i < got;) {
                bool quiet = false;
                if (abort_poll(quiet) == 1) abort_output = 1;
                if (DUMP_USER == 1 || abort_output == 1) return true;
                if (prompt_due) {
                    prompt_due = false;
                    if (!ask_more()) return false;
                    // The prompt entered the machine: its byte goes alone,
                    // and the next is polled for afresh.
                    quiet = false;
                }
                const auto left = static_cast<uint16_t>(got - i);
                const auto room = static_cast<uint16_t>(kPendingSize - count);
                const uint16_t run = !quiet ? 1 : left < room ? left : room;
                bool full = false;
                if (counts_lines()) {
                    // The page may fill at any byte of the run.
                    for (const auto end = static_cast<uint16_t>(i + run); i < end && !full; ++i) {
                        const char b = taken(the_buffer[i]);
                        pending[count++] = b;
                        count_line(b);
                        full = page_full();
                    }
                } else {
                    for (uint16_t k = 0; k < run; ++k) pending[count + k] = taken(the_buffer[i + k]);
                    count += run;
                    i = static_cast<uint16_t>(i + run);
                }
                const bool piece_done = i == got;
                if (!full && !piece_done && count < kPendingSize) continue;
                send_pending(pending, count);
                if (piece_done) {
                    // A full page at the end of a piece asks before the
                    // next piece's first byte, and not at all at the end.
                    prompt_due = full;
                    status_refresh = 0;
                    check_time_left();
                } else if (page_length == 0) {
                    lines = 0;
                } else if (full) {
                    if (!ask_more()) return false;
                } else {
                    status_refresh = 0;
                    check_time_left();
                }
            }
        }
    }
};

}  // namespace

void set_display_buffer(char* buffer) { the_buffer = buffer; }

int16_t check_abort_key() {
    bool nothing_typed = false;
    return abort_poll(nothing_typed);
}

int16_t nomore() {
    get_def("More: ", " (Enter) or (Y)es, (N)o, (NS)nonstop? ");
    back_space(static_cast<int16_t>(std::strlen(cmdline) + kPromptErase));
    if (starts_with_ns(cmdline)) return 0;
    if (!get_nextpar()) return 1;
    return par[0] == 'N' ? 2 : 1;
}

int16_t display_file(const char* path) {
    newline();
    Display d;
    if (get_nextpar() && starts_with_ns(par)) d.paging = false;
    d.fit_page();
    int16_t result = 0;
    int16_t handle = 0;
    // A screen file is only read, so one the door's user may read is shown.
    if (!pc::file_open(path, pc::open_mode::read | pc::open_mode::deny_none, handle)) {
        if (error_msg11[0]) {
            s_putv(error_msg11, nullptr);
            char line[600];
            std::snprintf(line, sizeof line, "%s (%s: %s)", error_msg11, path, pc::last_file_error());
            report_failure(line);
            result = 1;
        } else {
            s_putv("\x07\r\n", "ERROR: Unable to open: ", path, nullptr);
            char line[300];
            std::snprintf(line, sizeof line, "ERROR: Unable to open: %s: %s", path, pc::last_file_error());
            report_failure(line);
        }
    } else {
        d.show(handle);
        pc::file_close(handle);
    }
    cmdline[0] = '\0';
    abort_output = 0;
    return result;
}

void kit_reset::display_file() { the_buffer = nullptr; }
