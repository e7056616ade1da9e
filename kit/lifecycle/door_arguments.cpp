// The door's command line: options first, then the drop-file path, or the
// drop file named as OpenDoors doors take it (-D).
#include <string>

#include "kit/doorkit.h"
#include "kit/lifecycle/power_on_reset.h"

namespace {
// The path answered when the command line names none: writable, as every
// path door_arguments answers is.
char none[1] = "";
}  // namespace

char* door_arguments(int argc, char** argv) {
    const std::string version = std::string(progname) + " (door kit " DOORKIT_VERSION ")";
    pc::take_options(argc, argv, version.c_str(), "DROPFILE");
    if (char* path = pc::dropfile_from_command_line()) return path;
    // open_door fails on the empty path as it always has; the person who
    // started the door is also told what it wants.
    pc::say_usage_at_end(argc, argv, "DROPFILE");
    return none;
}

void kit_reset::door_arguments() { none[0] = '\0'; }
