// A door written as its author writes one against the calls for door
// authors, every warning an error: each dk_ call once, its answer shown to
// the caller, until the first that finds the caller gone. Built with
// DOORKIT_CONST_PROGNAME for the const form of progname, without it for the
// other.
#include "kit/doorkit.h"

#ifdef DOORKIT_CONST_PROGNAME
const char progname[] = "AUTHOR 1.0";
#else
char progname[] = "AUTHOR 1.0";
#endif

namespace author {

// Shows what a call answered; false once the caller is gone.
bool shown(const char* what, int answer) {
    if (answer == DK_DROPPED) return false;
    dk_printf("{light cyan}[%s %d]{grey}", what, answer);
    newline();
    return true;
}

void run() {
    dk_printf("{yellow}%s for {white}%s{yellow}, %d minutes left", progname, firstname, dk_minutes_left());
    newline();
    if (dk_show_screen("AUTHOR") == DK_DROPPED) return;
    if (!shown("key", dk_wait_keys("PQ"))) return;
    int32_t number = 0;
    if (dk_ask_number("Number? ", 1, 9, &number) == DK_DROPPED || !shown("number", number)) return;
    if (!shown("yes", dk_ask_yn("Again? ", 0))) return;
    dk_printf("Any key: ");
    shown("any", dk_wait_key());
}

}  // namespace author

int main(int argc, char** argv) {
    open_door(door_arguments(argc, argv), "", "");
    if (DUMP_USER == 0) author::run();
    close_door();
    return 0;
}
