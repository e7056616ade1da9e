// SAMPLEDOOR: the kit's input side for a real caller. Asks the caller's
// name, greets them, shows SAMPLE.TXT paged by the caller's page length,
// shows the time used and left, offers the file again, and waits for Enter
// before handing the caller back to the board.
#include "kit/doorkit.h"

char progname[] = "SAMPLEDOOR 1.0";

namespace {

constexpr char kScreen[] = "SAMPLE.TXT";

// The caller's steps. Any step may end the call (carrier lost, time used up,
// the sysop's F8 or Ctrl-Break): the kit then sets DUMP_USER, and the door
// asks nothing more but goes straight to close_door.
void talk_to_caller() {
    get_def("Your name? ", "");
    if (DUMP_USER) return;
    // Enter ends a line without echoing a line end.
    newline();
    s_puts("Hello, ");
    s_puts(cmdline);
    newline();
    // page_length is the drop file's: the caller's own lines per screen.
    display_file(kScreen);
    if (DUMP_USER) return;
    display_time();
    get_defyn("See it again? ", 0);
    if (DUMP_USER) return;
    newline();
    // The answer's first word decides; a word stacked after it ("Y NS")
    // is left for display_file, which then shows the screen nonstop.
    if (get_nextpar() && par[0] == 'Y') display_file(kScreen);
    if (DUMP_USER) return;
    force_enter();
}

}  // namespace

int main(int argc, char** argv) {
    static char none[] = "";
    open_door(door_arguments(argc, argv), none, none);
    talk_to_caller();
    close_door();
    pc::exit_process(0);
}
