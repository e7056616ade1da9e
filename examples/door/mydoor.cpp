// MYDOOR: greets the caller by name, shows MYDOOR.ANS (or MYDOOR.TXT to a
// caller without ANSI graphics), squares a number or two, and hands the
// caller back to the board.
#include <cstring>

// progname is const here, and the header is told so before it is included.
#define DOORKIT_CONST_PROGNAME
#include "kit/doorkit.h"

const char progname[] = "MYDOOR 1.0";

// The door's own names live in a namespace of its own, where they may reuse
// words that the kit's globals take: in here the kit's `display` (the local
// mirror switch) is ::display.
namespace mydoor {

// Asks for a number and shows its square; false when the caller is gone.
bool square() {
    int32_t n = 0;
    if (dk_ask_number("Your number? ", 1, 10, &n) == DK_DROPPED) return false;
    dk_printf("{light green}%d times %d is %d.{grey} Press any key... ", n, n, n * n);
    if (dk_wait_key() == DK_DROPPED) return false;
    newline();
    return true;
}

}  // namespace mydoor

int main(int argc, char** argv) {
    // door_arguments takes the options (--help, --version, the settings)
    // before the drop-file path the board gives; open_door reads that file
    // and takes over the caller's line. A door that cannot open ends here
    // with exit code 1.
    open_door(door_arguments(argc, argv), "", "");

    if (DUMP_USER == 0) {
        // dk_minutes_left: the caller's minutes now, as the kit counts them.
        dk_printf("{yellow}Hello, {white}%s{yellow}! You have %d minutes left.", firstname, dk_minutes_left());
        newline();
        dk_show_screen("MYDOOR");
    }
    // Every dk_ wait answers DK_DROPPED once the caller must go (hung up,
    // time used up, the sysop's F8): then nothing more is asked.
    while (DUMP_USER == 0) {
        dk_printf("\r\n{light cyan}(P)ick a number or (Q)uit? ");
        const int16_t key = dk_wait_keys("PQ");
        if (key == DK_DROPPED) break;
        dk_printf("%c\r\n", key);
        if (key == 'P') {
            if (!mydoor::square()) break;
        } else if (dk_ask_yn("Back to the board? ", 1) != 0) {
            break;  // yes, or the caller is gone
        }
    }
    std::strcpy(logoff_msg, "Back to the board...");
    // Writes the drop file back, says goodbye and hands the port back.
    close_door();
    // Returning from main ends the door as pc::exit_process does: whatever
    // is still on its way to the caller gets there.
    return 0;
}
