// A door like the example door, with a prompt, and with the fault that
// FAULT names: "greeting" greets with the wrong word, "hangup" goes on
// waiting for its key after the caller has gone, "dropfile" grants ten
// minutes and ends without close_door, so that the board never gets them
// back. Without FAULT it is sound.
#include <cstdlib>
#include <cstring>

#include "kit/doorkit.h"

char progname[] = "FAULTY 1.0";

int main(int argc, char** argv) {
    static char none[] = "";
    const char* fault = std::getenv("FAULT");
    const auto has = [fault](const char* name) { return fault && std::strcmp(fault, name) == 0; };
    open_door(door_arguments(argc, argv), none, none);
    if (DUMP_USER == 0) {
        color(14);
        s_printf(has("greeting") ? "Howdy, %s!" : "Hello, %s!", firstname);
        newline();
        adjust_time_allowed(10);
        s_puts("Press Q to quit: ");
        if (has("hangup")) {
            while (inkey() != 'q') {
            }
        } else {
            while (DUMP_USER == 0 && wait_keypress() != 'q') {
            }
        }
    }
    if (has("dropfile")) return 0;
    close_door();
    return 0;
}
