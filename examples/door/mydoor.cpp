// MYDOOR: greets the caller by name, shows MYDOOR.ANS (or MYDOOR.TXT to a
// caller without ANSI graphics), and hands the caller back to the board.
#include <cstring>

#include "kit/doorkit.h"

char progname[] = "MYDOOR 1.0";

// The door's own names live in a namespace of its own, where they may reuse
// words that the kit's globals take: in here the kit's `display` (the local
// mirror switch) is ::display.
namespace mydoor {

// The door's screen in the form the caller's terminal takes.
void display() { display_file(graphics ? "MYDOOR.ANS" : "MYDOOR.TXT"); }

}  // namespace mydoor

int main(int argc, char** argv) {
    static char none[] = "";
    // door_arguments takes the options (--help, --version, the settings)
    // before the drop-file path the board gives; open_door reads that file
    // and takes over the caller's line. A door that cannot open ends here
    // with exit code 1.
    open_door(door_arguments(argc, argv), none, none);

    if (DUMP_USER == 0) {
        color(14);
        // min_left: the caller's minutes when the door opened.
        s_printf("Hello, %s! You have %d minutes.", firstname, min_left);
        newline();
        mydoor::display();
    }
    std::strcpy(logoff_msg, "Back to the board...");
    // Writes the drop file back, says goodbye and hands the port back.
    close_door();
    // Returning from main ends the door as pc::exit_process does: whatever
    // is still on its way to the caller gets there.
    return 0;
}
