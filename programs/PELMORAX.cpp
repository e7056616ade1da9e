// PELMORAX: a front-end door. Shows the caller an advertisement screen,
// pauses so it can be read, and returns the caller to the board.
#include <cstring>

#include "kit/doorkit.h"

char progname[] = "PELMORAX Ver .01a";

static uint8_t real_page_length;

static void show_advert() {
    if (DUMP_USER == 1) {
        close_door();
        pc::exit_process(1);
    }
    display_file(graphics ? "BBSG.PEL" : "BBS.PEL");
    pc::delay(12000);
    newline();
}

int main(int argc, char** argv) {
    FORCEOFFHOOK = 1;
    USERSFILE = 0;
    LOGOFFMSG = 1;

    static char no_users[] = "";
    static char no_port[] = "";
    open_door(door_arguments(argc, argv), no_users, no_port);

    real_page_length = page_length;
    page_length = 0;
    std::strcpy(logoff_msg, "Now - on to the Door...Please Wait");
    show_advert();
    page_length = real_page_length;
    close_door();
    pc::exit_process(0);
}
