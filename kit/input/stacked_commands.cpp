// Stacked commands: the words of one typed line, taken one at a time, so
// that a caller may answer several questions at once ("R;5 NS").
#include <cstddef>

#include "kit/doorkit.h"
#include "kit/lifecycle/power_on_reset.h"

uint8_t cmdline_parsing = 0;

namespace {

constexpr std::size_t kLineSize = sizeof cmdline;
constexpr std::size_t kWordCapacity = sizeof par - 1;

// Where the word splitter goes on in cmdline: an index, at most the line's
// size, so that a line changed behind the splitter's back is never read past.
std::size_t split_at = 0;

bool is_separator(char c) { return c == ' ' || c == ';'; }

// The next word of cmdline, from its start or from where the last one
// ended; the separator after it becomes the word's NUL. Null when no word
// remains.
char* next_word(bool fresh) {
    std::size_t i = fresh ? 0 : split_at;
    while (i < kLineSize && cmdline[i] && is_separator(cmdline[i])) ++i;
    if (i >= kLineSize || !cmdline[i]) {
        split_at = i;
        return nullptr;
    }
    const std::size_t start = i;
    while (i < kLineSize && cmdline[i] && !is_separator(cmdline[i])) ++i;
    if (i < kLineSize && cmdline[i]) {
        cmdline[i] = '\0';
        split_at = i + 1;
    } else {
        split_at = i;
    }
    return cmdline + start;
}

}  // namespace

uint8_t get_nextpar() {
    if (cmdline[0] == '\0') return 0;
    const char* word = next_word(cmdline_parsing == 0);
    uint8_t found = 0;
    if (word) {
        const auto start = static_cast<std::size_t>(word - cmdline);
        std::size_t n = 0;
        while (n < kWordCapacity && start + n < kLineSize && word[n]) {
            par[n] = word[n];
            ++n;
        }
        par[n] = '\0';
        cmdline_parsing = 1;
        found = 1;
    } else {
        par[0] = '\0';
        cmdline_parsing = 0;
    }
    // The first byte now only tells whether words may remain; the word
    // that began there is already in par.
    cmdline[0] = static_cast<char>(found);
    return found;
}

void kit_reset::stacked_commands() {
    cmdline_parsing = 0;
    split_at = 0;
}
