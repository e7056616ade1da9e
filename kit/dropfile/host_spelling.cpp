// The drop-file path as the host wrote it.
#include "kit/dropfile/host_spelling.h"

#include <cstring>

namespace {

// Paths longer than this are opened as open_door leaves them.
char kept[1024];

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_but_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b)) return false;
    return *a == *b;
}

}  // namespace

void keep_host_spelling(const char* path) {
    kept[0] = '\0';
    if (path && std::strlen(path) < sizeof kept) std::strcpy(kept, path);
}

const char* host_spelling(const char* path) {
    return path && kept[0] && same_but_case(kept, path) ? kept : path;
}
