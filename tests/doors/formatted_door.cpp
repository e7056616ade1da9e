// A door that the installed-kit test builds with the pkg-config line alone:
// formatted output of a text longer than any buffer of the kit, and of the
// conversions a door uses most.
#include <string>

#include "kit/doorkit.h"

char progname[] = "FORMATTED 1.0";

int main(int argc, char** argv) {
    static char none[] = "";
    open_door(door_arguments(argc, argv), none, none);
    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of a long text\r\n";
    s_printf("%s", text.c_str());
    s_printf("[%-6s|%4d|%05.1f|%x|%c|%%|%s]\r\n", firstname, 42, 3.14159, 255, 'Z', DOORKIT_VERSION);
    close_door();
    return 0;
}
