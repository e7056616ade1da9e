// The door's command line: options first, then the drop-file path.
#include "kit/doorkit.h"

char* door_arguments(int argc, char** argv) {
    static char none[] = "";
    const int first = pc::take_options(argc, argv, progname, "DROPFILE");
    return first < argc ? argv[first] : none;
}
