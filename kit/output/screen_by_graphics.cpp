// A screen in the form the caller's terminal takes: NAME.ANS for a caller
// with ANSI graphics, NAME.TXT for one without (and for an ANSI caller when
// there is no .ANS), shown by display_file.
#include <string>

#include "kit/doorkit.h"

namespace {

// The extension in the case of the name's last letter, so that "welcome"
// finds welcome.ans and "WELCOME" WELCOME.ANS on a host whose file names
// keep their case.
std::string with_extension(const char* name, const char* upper, const char* lower) {
    std::string path = name;
    bool small = false;
    for (char c : path) {
        if (c >= 'a' && c <= 'z') small = true;
        if (c >= 'A' && c <= 'Z') small = false;
    }
    return path + (small ? lower : upper);
}

bool opens(const std::string& path) {
    int16_t handle = 0;
    if (!pc::file_open(path.c_str(), pc::open_mode::read | pc::open_mode::deny_none, handle)) return false;
    pc::file_close(handle);
    return true;
}

}  // namespace

int16_t dk_show_screen(const char* name) {
    if (DUMP_USER == 1) return DK_DROPPED;
    if (!name) name = "";
    const std::string ansi = with_extension(name, ".ANS", ".ans");
    const std::string plain = with_extension(name, ".TXT", ".txt");
    const bool shown = graphics && opens(ansi);
    const std::string& path = shown ? ansi : plain;
    const bool found = shown || opens(plain);
    // A missing screen is display_file's to report, under the name of the
    // plain one, which every caller can be shown.
    display_file(path.c_str());
    if (DUMP_USER == 1) return DK_DROPPED;
    return found ? 1 : 0;
}
