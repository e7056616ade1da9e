// The kit's power-on reset: after a whole call has set every kind of state,
// the kit's globals are those of a fresh process, and a second call in the
// same process goes as the first did.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"
#include "kit/serial/driver.h"
#include "tests/fixtures/caller_line.h"
#include "tests/fixtures/dropfiles.h"
#include "tests/fixtures/key_words.h"
#include "tests/runner.h"

using namespace std::chrono_literals;
using scenario::Observed;
using scenario::run;
using scenario::Scenario;

namespace {

namespace key = fixtures::key;

struct Global {
    const char* name;
    volatile void* at;
    size_t size;
};

#define KIT_GLOBAL(g) Global{#g, const_cast<volatile void*>(static_cast<const volatile void*>(&(g))), sizeof(g)}

// Every global of the caller record, the kit's shared working state, the
// drop-file readers' and the serial driver's state, by name.
const Global kGlobals[] = {
    KIT_GLOBAL(FORCEOFFHOOK), KIT_GLOBAL(USERSFILE), KIT_GLOBAL(LOGOFFMSG), KIT_GLOBAL(logoff_msg),
    KIT_GLOBAL(logoff_color), KIT_GLOBAL(option), KIT_GLOBAL(page_length), KIT_GLOBAL(DUMP_USER),
    KIT_GLOBAL(PCB), KIT_GLOBAL(PCB12), KIT_GLOBAL(WILDCAT), KIT_GLOBAL(GAP), KIT_GLOBAL(DOOR32),
    KIT_GLOBAL(line_format), KIT_GLOBAL(dropfile_lines), KIT_GLOBAL(dropfile_handle), KIT_GLOBAL(dropfile_image),
    KIT_GLOBAL(dropfile_size), KIT_GLOBAL(dropfile_capacity), KIT_GLOBAL(dropfile_text), KIT_GLOBAL(fullname),
    KIT_GLOBAL(firstname), KIT_GLOBAL(password),
    KIT_GLOBAL(security_level), KIT_GLOBAL(user_record), KIT_GLOBAL(user), KIT_GLOBAL(expert),
    KIT_GLOBAL(graphics), KIT_GLOBAL(ansi_ng), KIT_GLOBAL(monitor_type), KIT_GLOBAL(protocol),
    KIT_GLOBAL(language), KIT_GLOBAL(caller_bday), KIT_GLOBAL(default_color), KIT_GLOBAL(name_in_use),
    KIT_GLOBAL(conferences), KIT_GLOBAL(current_conf), KIT_GLOBAL(pcb_conf_a), KIT_GLOBAL(pcb_conf_b),
    KIT_GLOBAL(mem_msg), KIT_GLOBAL(high_msg), KIT_GLOBAL(last_file_scan), KIT_GLOBAL(door_opened),
    KIT_GLOBAL(total_doors), KIT_GLOBAL(msgs_left), KIT_GLOBAL(upload_total), KIT_GLOBAL(dload_total),
    KIT_GLOBAL(daily_bytes), KIT_GLOBAL(dload_limit), KIT_GLOBAL(daily_files), KIT_GLOBAL(max_files),
    KIT_GLOBAL(download_Kbytes), KIT_GLOBAL(upload_Kbytes), KIT_GLOBAL(main_dir), KIT_GLOBAL(gen_dir),
    KIT_GLOBAL(sysop_name), KIT_GLOBAL(sysop_alias), KIT_GLOBAL(record_lock), KIT_GLOBAL(alias),
    KIT_GLOBAL(bbs_id), KIT_GLOBAL(emulation), KIT_GLOBAL(baud_rate), KIT_GLOBAL(bps_open), KIT_GLOBAL(port),
    KIT_GLOBAL(aport), KIT_GLOBAL(local), KIT_GLOBAL(parity), KIT_GLOBAL(error_connection), KIT_GLOBAL(node),
    KIT_GLOBAL(netchat), KIT_GLOBAL(comm_type), KIT_GLOBAL(comm_handle), KIT_GLOBAL(time_logged),
    KIT_GLOBAL(time_on), KIT_GLOBAL(prev_used), KIT_GLOBAL(time_limit), KIT_GLOBAL(time_added),
    KIT_GLOBAL(time_credit), KIT_GLOBAL(time_credit_old), KIT_GLOBAL(min_left), KIT_GLOBAL(min_remaining),
    KIT_GLOBAL(sec_remaining), KIT_GLOBAL(max_sec), KIT_GLOBAL(event_time), KIT_GLOBAL(event_active),
    KIT_GLOBAL(event_slide), KIT_GLOBAL(last_called), KIT_GLOBAL(system_time_HHMMSS),
    KIT_GLOBAL(todays_date_MMDDYY), KIT_GLOBAL(door_start_time), KIT_GLOBAL(display), KIT_GLOBAL(printer),
    KIT_GLOBAL(pagebell), KIT_GLOBAL(callalarm), KIT_GLOBAL(sysop_next), KIT_GLOBAL(carrier_lost),
    KIT_GLOBAL(timed_out), KIT_GLOBAL(sysop_exit_door), KIT_GLOBAL(time_expired), KIT_GLOBAL(abort_output),
    KIT_GLOBAL(status_refresh), KIT_GLOBAL(logoff_to_caller),
    // The kit's shared working state, keys, line input, status line and window.
    KIT_GLOBAL(port_override), KIT_GLOBAL(com_base), KIT_GLOBAL(com_vector), KIT_GLOBAL(com_irq_mask),
    KIT_GLOBAL(port_active), KIT_GLOBAL(scan_code), KIT_GLOBAL(key_source), KIT_GLOBAL(cmdline), KIT_GLOBAL(par),
    KIT_GLOBAL(linenum), KIT_GLOBAL(error_msg11), KIT_GLOBAL(display_buffer), KIT_GLOBAL(users_handle),
    KIT_GLOBAL(users_buffer), KIT_GLOBAL(port_scratch), KIT_GLOBAL(status_busy), KIT_GLOBAL(text_attr),
    KIT_GLOBAL(window_top), KIT_GLOBAL(window_left), KIT_GLOBAL(window_right), KIT_GLOBAL(window_bottom),
    KIT_GLOBAL(watchdog_busy), KIT_GLOBAL(fifo_enabled), KIT_GLOBAL(old_int10), KIT_GLOBAL(old_int21),
    KIT_GLOBAL(extended_key), KIT_GLOBAL(local_key), KIT_GLOBAL(remote_scan_pending), KIT_GLOBAL(cmdline_parsing),
    KIT_GLOBAL(status_page), KIT_GLOBAL(sysop_next_choice), KIT_GLOBAL(status_line1), KIT_GLOBAL(status_line2),
    // The serial driver and the watchdog.
    KIT_GLOBAL(ier_shadow), KIT_GLOBAL(tx_busy), KIT_GLOBAL(tx_xoff), KIT_GLOBAL(rx_held), KIT_GLOBAL(tx_refused),
    KIT_GLOBAL(rq_buf), KIT_GLOBAL(rq_head), KIT_GLOBAL(rq_tail), KIT_GLOBAL(rq_count), KIT_GLOBAL(tq_buf),
    KIT_GLOBAL(tq_head), KIT_GLOBAL(tq_tail), KIT_GLOBAL(tq_count), KIT_GLOBAL(old_com_vector), KIT_GLOBAL(old_int08),
    KIT_GLOBAL(old_int23), KIT_GLOBAL(saved_lcr), KIT_GLOBAL(saved_mcr), KIT_GLOBAL(saved_pic_mask),
    KIT_GLOBAL(tick_count), KIT_GLOBAL(cd_countdown), KIT_GLOBAL(cd_misses), KIT_GLOBAL(idle_seconds),
    KIT_GLOBAL(idle_minutes),
};

// A global's bytes in a form to compare: all of them in hexadecimal, or for
// a long one a hash, with the number of bytes that are not zero.
std::string bytes_of(const Global& g) {
    const auto* p = static_cast<const volatile uint8_t*>(g.at);
    std::string out;
    char hex[40];
    if (g.size <= 64) {
        for (size_t i = 0; i < g.size; ++i) {
            std::snprintf(hex, sizeof hex, "%02X", p[i]);
            out += hex;
        }
        return out;
    }
    uint64_t hash = 1469598103934665603ull;
    size_t set = 0;
    for (size_t i = 0; i < g.size; ++i) {
        hash = (hash ^ p[i]) * 1099511628211ull;
        set += p[i] != 0;
    }
    std::snprintf(hex, sizeof hex, "%zu not zero, hash %016llX", set, static_cast<unsigned long long>(hash));
    return hex;
}

void report_globals(const std::string& prefix) {
    for (const Global& g : kGlobals) scenario::report(prefix + g.name, bytes_of(g));
}

// PCBOARD.SYS of a remote call on COM1 by caller record 17, with the USERS
// record beside it and a file long enough to page.
Scenario remote_call_with_files(fixtures::Line line) {
    Scenario s = fixtures::remote_call(std::move(line));
    s.machine.start = "2026-12-22 13:45:10";
    auto r = fixtures::pcboard_newer();
    r.put(125, "1");
    s.files["PCBOARD.SYS"] = r.bytes;
    const auto caller = fixtures::Record(400).put(0, "JOHN Q SMITH").put(25, "SPRINGFIELD");
    s.files["USERS"] = std::string(16 * 400, ' ') + caller.bytes;
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "Line " + std::to_string(i) + " of the file\r\n";
    s.files["LONG.TXT"] = text;
    return s;
}

}  // namespace

TEST(PowerOnReset, AfterAWholeCallEveryGlobalIsAsInAFreshProcess) {
    Scenario fresh;
    fresh.body = [] { report_globals(""); };
    const Observed at_start = run(fresh);

    // The caller types a stacked line and a key without a character, holds
    // the door with XOFF a moment and answers the page prompt; the sysop
    // pages the status line, toggles the mirror and the printer, chooses
    // sysop-next and types a key.
    Scenario s = remote_call_with_files({.script = {fixtures::caller_sends(300ms, "hello;y\r"),
                                                    fixtures::caller_sends(600ms, std::string("\0\x48", 2)),
                                                    fixtures::caller_sends(900ms, "\x13"),
                                                    fixtures::caller_sends(950ms, "x"),
                                                    fixtures::caller_sends(4s, "ns\r")}});
    s.script.keys = {{pc::tick_time_ns(30), key::alt_h}, {pc::tick_time_ns(31), key::f9},
                     {pc::tick_time_ns(32), key::f9},    {pc::tick_time_ns(33), key::f3},
                     {pc::tick_time_ns(34), key::alt_n}, {pc::tick_time_ns(40), key::a}};
    s.body = [] {
        static char dropfile[] = "PCBOARD.SYS", users[] = "USERS", none[] = "";
        setenv("DOORKIT_LOG", "call.log", 1);
        USERSFILE = 1;
        FORCEOFFHOOK = 1;
        page_length = 10;
        std::strcpy(logoff_msg, "Bye for now\r\n");
        open_door(dropfile, users, none);
        get_cmdline();
        get_nextpar();
        wait_keypress();
        wait_keypress();
        display_file("LONG.TXT");
        adjust_time_allowed(5);
        display_time();
        color(14);
        check_time_left();
        sysop_exit_door = 1;
        close_door();
        report_globals("before ");
        // Whatever the call left, and what it did not reach, the reset puts
        // back: every byte of every global goes astray first.
        for (const Global& g : kGlobals)
            for (size_t i = 0; i < g.size; ++i) static_cast<volatile uint8_t*>(g.at)[i] = 0xA5;
        dk_power_on_reset();
        report_globals("");
    };
    const Observed o = run(s);

    // The call went through every kind of state, some of it on its way out.
    const auto differs = [&](const char* name) {
        return o.reports.at(std::string("before ") + name) != at_start.reports.at(name);
    };
    for (const char* name : {"cmdline", "par", "tq_buf", "tq_head", "rq_buf", "rq_head", "ier_shadow",
                             "sysop_next_choice", "printer", "user", "fullname", "time_credit_old", "linenum",
                             "text_attr", "status_line1", "tick_count", "cd_countdown"})
        EXPECT_TRUE(differs(name)) << name << " is as at the start after the call: the call did not reach it";
    for (const Global& g : kGlobals) EXPECT_EQ(o.reports.at(g.name), at_start.reports.at(g.name)) << g.name;
}

// What the kit keeps to itself is put back too: the call log says
// everything of the second call as it did of the first, and a caller gets
// the same bytes twice.
TEST(PowerOnReset, ASecondCallInTheSameProcessGoesAsTheFirst) {
    Scenario s = remote_call_with_files({});
    s.body = [] {
        static char dropfile[] = "PCBOARD.SYS", none[] = "";
        setenv("DOORKIT_LOG", "call.log", 1);
        for (int call = 1; call <= 2; ++call) {
            if (call == 2) dk_power_on_reset();
            open_door(dropfile, none, none);
            s_puts("Hello\r\n");
            sysop_exit_door = 1;
            close_door();
        }
        pc::exit_process(0);
    };
    const Observed o = run(s);
    const std::string log = o.files.at("call.log");
    std::string events;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        events += line.substr(line.find(": ") + 2) + "\n";
        at = end + 1;
    }
    const std::string one_call =
        "start: drop file PCBOARD.SYS, node 2, caller JOHN Q, line COM1 at 14400 on no host line\n"
        "sysop exit\n";
    EXPECT_EQ(events,
              one_call + one_call + "close: logoff \"Sysop has requested your return to the board...\", exit code 0\n");
    const size_t half = o.caller.size() / 2;
    EXPECT_EQ(o.caller.substr(half), o.caller.substr(0, half));
    EXPECT_NE(o.caller.find("Hello"), std::string::npos) << o.caller;
}
