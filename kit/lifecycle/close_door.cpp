// Closing the door: write the PCBOARD.SYS image back, tell the caller why the
// door ends, and hand the serial port and the vectors back.
#include "kit/doorkit.h"
#include "kit/dropfile/pcboard_layout.h"
#include "kit/lifecycle/call_log.h"
#include "kit/serial/carrier.h"

namespace {

const char* logoff_text(uint8_t index) {
    static const char* const messages[] = {
        nullptr,  // 0 is logoff_msg, which the application may change
        "\r\n\aCARRIER LOST!!",
        "\r\n\aAutomatic disconnect, Keyboard Timeout!",
        "\r\n\aSysop has requested your return to the board...",
        "\r\n\a Returning to system, time Expired!",
    };
    // An index past the table names no message; the application's own
    // message 0 is the one it can have meant.
    if (index == 0 || index > 4) return logoff_msg;
    return messages[index];
}

}  // namespace

void close_door() {
    // A caller who hung up in the last moment before the close (the pause
    // of a door whose wait passed at once) is lost all the same, though the
    // watchdog's next sample has not come.
    take_certain_carrier_loss();
    if (!(line_format & 1)) {
        time_credit_old = static_cast<int16_t>(time_credit_old + time_credit);
        time_credit = 0;
        store_dropfile_word(time_credit_old, PCB12 == 1 ? pcboard::older::kTimeCredit : pcboard::newer::kTimeCredit);
        write_file(dropfile_handle, dropfile_image, dropfile_size);
        pc::file_close(dropfile_handle);
        if (DUMP_USER == 0) clr_screen();
    }
    newline();
    if (graphics) color(logoff_color);
    logoff_to_caller = 1;

    if (sysop_exit_door == 1) option = 3;
    if (timed_out == 1) option = 2;
    if (time_expired == 1) option = 4;
    if (carrier_lost == 1) {
        option = 1;
        display = 1;
        if (FORCEOFFHOOK == 1) force_offhook();
        logoff_to_caller = 0;
    }

    log_call_events();
    const char* message = logoff_text(option);
    // A reason the call was cut short is trouble the host should hear of.
    log_logoff(message, option >= 1 && option <= 4);
    if (logoff_to_caller == 1)
        s_puts(message);
    else
        s_putsn(message);

    close_comm();
}
