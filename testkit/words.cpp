// The words of a test: key names, durations, and the caller's text.
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/terminal/key_map.h"
#include "testkit/internal.h"

namespace doorkit_test::detail {

namespace {

// Takes its argument by value, so the caller's string keeps its case. The cast to unsigned char is
// needed because std::tolower is undefined for negative values, which a plain char above 0x7F can
// be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Tries a raw hex word, then Ctrl-Break, then modifiers in front of one key. "0x2D00" gives 0x2D00
// directly; "Shift-F3" goes through bios_key_word.
bool key_word(const std::string& name, uint16_t& word) {
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(name.c_str() + 2, &end, 16);
        // A stray character stops strtoul early and leaves *end non-zero, so "0x1G" is refused.
        // The range is tested before the cast, which would otherwise cut 0x12D00 down to 0x2D00.
        if (*end || v > 0xFFFF) return false;
        word = static_cast<uint16_t>(v);
        return true;
    }
    // Must come before the modifier loop, which would strip "ctrl-" and leave "break", a name not
    // in the table. Its word is 0, so a caller has to go by the return value, not by the word.
    if (lower(name) == "ctrl-break") {
        word = 0x0000;
        return true;
    }
    pc::TerminalKey key;
    std::string rest = name;
    // Modifiers first: "Shift-", "Ctrl-", "Alt-", in any order.
    for (;;) {
        const std::string l = lower(rest);
        // The size test keeps at least one character after the prefix, so the key itself is never
        // stripped away.
        if (l.rfind("shift-", 0) == 0 && rest.size() > 6) {
            key.mods |= pc::key_mod::shift;
            rest = rest.substr(6);
        } else if (l.rfind("ctrl-", 0) == 0 && rest.size() > 5) {
            key.mods |= pc::key_mod::ctrl;
            rest = rest.substr(5);
        } else if (l.rfind("alt-", 0) == 0 && rest.size() > 4) {
            key.mods |= pc::key_mod::alt;
            rest = rest.substr(4);
        } else {
            break;
        }
    }
    const std::string l = lower(rest);
    static const std::pair<const char*, pc::NamedKey> named[] = {
        {"up", pc::NamedKey::up},         {"down", pc::NamedKey::down},       {"left", pc::NamedKey::left},
        {"right", pc::NamedKey::right},   {"home", pc::NamedKey::home},       {"end", pc::NamedKey::end},
        {"pgup", pc::NamedKey::page_up},  {"pgdn", pc::NamedKey::page_down},  {"ins", pc::NamedKey::insert},
        {"del", pc::NamedKey::del},       {"enter", pc::NamedKey::enter},     {"esc", pc::NamedKey::escape},
        {"backspace", pc::NamedKey::backspace}, {"tab", pc::NamedKey::tab},
    };
    // Uses rest, not its lowercase copy, so "A" and "a" stay different keys. A lone "f" is taken
    // here as a letter, before the function key test.
    if (rest.size() == 1) {
        key.kind = pc::TerminalKey::Kind::character;
        key.code = static_cast<unsigned char>(rest[0]);
    } else if (l.size() >= 2 && l[0] == 'f' && std::isdigit(static_cast<unsigned char>(l[1]))) {
        key.kind = pc::TerminalKey::Kind::function;
        char* end = nullptr;
        key.code = static_cast<uint32_t>(std::strtoul(l.c_str() + 1, &end, 10));
        if (*end) return false;
    } else {
        bool found = false;
        for (const auto& [n, k] : named) {
            if (l == n) {
                key.kind = pc::TerminalKey::Kind::named;
                key.code = static_cast<uint32_t>(k);
                found = true;
            }
        }
        if (!found) return false;
    }
    word = pc::bios_key_word(key);
    return word != 0;
}

// Adds up number and unit pairs with nothing between them: "1m30s" gives 90 s. d is written only
// when the whole text is good.
bool parse_duration(std::string_view text, Duration& d) {
    if (text.empty()) return false;
    Duration total{};
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        // Each unit needs digits before it, so "s", "-5s" and "1m 30s" all fail here.
        if (j == i) return false;
        const long long n = std::strtoll(std::string(text.substr(i, j - i)).c_str(), nullptr, 10);
        size_t k = j;
        while (k < text.size() && std::isalpha(static_cast<unsigned char>(text[k]))) ++k;
        const std::string_view unit = text.substr(j, k - j);
        if (unit == "ms") total += std::chrono::milliseconds(n);
        else if (unit == "s") total += std::chrono::seconds(n);
        else if (unit == "m" || unit == "min") total += std::chrono::minutes(n);
        else if (unit == "h") total += std::chrono::hours(n);
        else return false;
        i = k;
    }
    d = total;
    return true;
}

// Picks the largest unit that divides evenly: 1500 ms stays "1500 ms", 90 s stays "90 s", 5400 s
// becomes "90 min" and 7200 s "2 h". Zero comes out as "0 s".
std::string duration_text(Duration d) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    if (ms % 1000) return std::to_string(ms) + " ms";
    const long long s = ms / 1000;
    if (s % 60 || s < 60) return std::to_string(s) + " s";
    if (s % 3600 || s < 3600) return std::to_string(s / 60) + " min";
    return std::to_string(s / 3600) + " h";
}

std::string text_of(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\a') continue;
        if (c != '\x1b') {
            out += c;
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // Skips to the final byte, 0x40 to 0x7E, and the for loop's own step passes it:
            // "\x1b[1;33mHi" leaves "Hi". A sequence cut short drops the rest of the text.
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace doorkit_test::detail
