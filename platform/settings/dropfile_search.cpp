// The drop file in a directory a board names in place of the file (-D DIR,
// as OpenDoors doors take it): the board's node directory, or its drop-file
// directory with one subdirectory or one file per node.
#include "platform/settings/dropfile_search.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <cstring>

namespace pc {

namespace {

// The kinds the kit reads, in the order that settles a tie: a DOOR32.SYS
// may hand over the caller's socket, which the others cannot.
constexpr std::array<const char*, 4> kNames = {"DOOR32.SYS", "DOOR.SYS", "PCBOARD.SYS", "CALLINFO.BBS"};

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The entry of `dir` named `name` in any case: the exact spelling when it is
// there, else the lowest in byte order, as the door's file opens choose.
std::string entry(const std::string& dir, const char* name, bool want_directory) {
    std::string found;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return found;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0) continue;
        const std::string path = joined(dir, e->d_name);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) != want_directory) continue;
        const bool exact = std::strcmp(e->d_name, name) == 0;
        if (exact || found.empty() || path < found) found = path;
        if (exact) break;
    }
    closedir(d);
    return found;
}

// The newest of the kit's drop files in `dir`, to the second: a board that
// writes several kinds for one call writes them together, and one of an
// earlier call (another door's kind) is older.
std::string newest_in(const std::string& dir) {
    std::string best;
    time_t best_time = 0;
    for (const char* name : kNames) {
        const std::string path = entry(dir, name, false);
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
        if (best.empty() || st.st_mtime > best_time) {
            best = path;
            best_time = st.st_mtime;
        }
    }
    return best;
}

}  // namespace

bool find_dropfile(const std::string& dir, long node, std::string& found, std::string& searched) {
    searched.clear();
    if (!is_directory(dir)) return false;
    searched = "no DOOR32.SYS, DOOR.SYS, PCBOARD.SYS or CALLINFO.BBS in it";
    if (node > 0) {
        const std::string number = std::to_string(node);
        const std::string node_dir = entry(dir, ("node" + number).c_str(), true);
        if (!node_dir.empty()) found = newest_in(node_dir);
        if (found.empty()) found = entry(dir, ("DOOR" + number + ".SYS").c_str(), false);
        searched += " or its node" + number + "/, and no DOOR" + number + ".SYS";
        if (!found.empty()) return true;
    }
    found = newest_in(dir);
    return !found.empty();
}

}  // namespace pc
