/*
 * Parses settings text into the values the platform reads. The public parsers share one pattern:
 * clear the problem text, answer the default for an empty text, and on a refusal set the problem
 * and answer that same default. The two list settings go through each_item, which cuts at commas
 * and leaves the judgement of each piece to a lambda that also collects the result. parse_settings
 * runs the line, console and charset parsers over a MachineConfig to build the set that is kept.
 */
#include "platform/settings/values.h"

#include <climits>
#include <cstdlib>

#include "platform/settings/config.h"

namespace pc {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "HOST:PORT", the port after the last colon (so that a bracketless IPv6
// host keeps its colons).
bool split_host_port(const std::string& text, std::string& host, std::string& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = text.substr(colon + 1);
    return true;
}

LineSetting refused(std::string& problem, const char* why) {
    problem = why;
    return {};
}

// Checks the half-open range from..to, which must lie within the text. An empty range fails, which
// is how "100,,200" and a trailing comma come to be refused.
bool digits(const std::string& v, size_t from, size_t to, int base) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        const char c = v[i];
        const bool ok = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok) return false;
    }
    return true;
}

// Comma-separated items, each taken by `item` over [from, to) until one is
// not taken; answers whether all were.
template <class Item>
bool each_item(const std::string& v, Item item) {
    // An empty text would still give one empty item, so the callers return before this for an
    // unset value. Items taken before a refused one have already had their effect, so callers must
    // discard what they collected.
    size_t from = 0;
    for (;;) {
        const size_t comma = v.find(',', from);
        const size_t to = comma == std::string::npos ? v.size() : comma;
        if (!item(from, to)) return false;
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

}  // namespace

// Tries each form in turn after taking off one telnet: prefix. Refusals return a fresh
// LineSetting, so a telnet flag or host set on the way does not leak out.
LineSetting parse_line_setting(const std::string& text, std::string& problem) {
    problem.clear();
    LineSetting s;
    if (text.empty()) return s;
    std::string name = text;
    // "telnet:tcp:bbs:23" sets the flag and goes on as "tcp:bbs:23".
    if (starts_with(name, "telnet:")) {
        s.telnet = true;
        name = name.substr(7);
        // Twice would mean escaping the caller's data twice over.
        if (starts_with(name, "telnet:")) return refused(problem, "telnet: given twice");
    }
    if (name == "stdio") {
        s.kind = LineSetting::Kind::stdio;
        return s;
    }
    if (starts_with(name, "fd:")) {
        const std::string n = name.substr(3);
        char* end = nullptr;
        const long fd = std::strtol(n.c_str(), &end, 10);
        // strtol alone would take spaces and a sign, hence the digits-only test. The INT_MAX bound
        // keeps the cast below from changing the number.
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || *end || fd > INT_MAX)
            return refused(problem, "bad value (expected fd:N)");
        s.kind = LineSetting::Kind::fd;
        s.fd = static_cast<int>(fd);
        return s;
    }
    if (starts_with(name, "tcp:") || starts_with(name, "listen:")) {
        const bool listen = name[0] == 'l';
        // 7 and 4 are the lengths of "listen:" and "tcp:".
        if (!split_host_port(name.substr(listen ? 7 : 4), s.host, s.port))
            return refused(problem, "bad value (expected HOST:PORT)");
        s.kind = listen ? LineSetting::Kind::listen : LineSetting::Kind::tcp;
        return s;
    }
    if (starts_with(name, "/")) {
        s.kind = LineSetting::Kind::device;
        s.path = name;
        return s;
    }
    return refused(problem,
                   "unknown kind of line (expected stdio, fd:N, tcp:HOST:PORT, listen:HOST:PORT or a device path, "
                   "each also after telnet:)");
}

ConsoleSetting parse_console_setting(const std::string& text, std::string& problem) {
    problem.clear();
    ConsoleSetting s;
    if (text.empty()) return s;
    constexpr char kSocket[] = "unix:";
    if (text == "tty") {
        s.kind = ConsoleSetting::Kind::tty;
    } else if (text == kConsoleNone) {
        // sizeof counts the terminating zero, so the prefix is 5 characters. The size test refuses
        // a bare "unix:", which would leave the socket without a path.
        s.kind = ConsoleSetting::Kind::none;
    } else if (starts_with(text, kSocket) && text.size() > sizeof kSocket - 1) {
        s.kind = ConsoleSetting::Kind::socket;
        s.path = text.substr(sizeof kSocket - 1);
    } else {
        // The kind is still automatic here, the same answer as for an empty text.
        problem = "unknown value (expected tty, none or unix:PATH)";
    }
    return s;
}

TerminalWish parse_charset_setting(const std::string& text, std::string& problem) {
    problem.clear();
    TerminalWish w;
    if (text == kCharsetUtf8) {
        w.charset = TerminalWish::Charset::utf8;
    } else if (text == "auto" || text == "auto:cp437" || text == "auto:utf8") {
        w.charset = TerminalWish::Charset::automatic;
        // Plain "auto" leaves this false and so falls back to CP437, like "auto:cp437".
        w.fallback_utf8 = text == "auto:utf8";
    } else if (!text.empty() && text != "cp437") {
        problem = "unknown value (expected cp437, utf8, auto, auto:cp437 or auto:utf8)";
    }
    return w;
}

std::vector<std::pair<uint64_t, uint16_t>> parse_key_script(const std::string& text, std::string& problem) {
    problem.clear();
    std::vector<std::pair<uint64_t, uint16_t>> keys;
    if (text.empty()) return keys;
    const bool ok = each_item(text, [&](size_t from, size_t to) {
        const size_t colon = text.find(':', from);
        // The colon search runs past the item's end, so this first test refuses an item without
        // its own colon: in "5,7:1c0d" the first item ends at 1 but the colon is at 3. It also
        // catches npos, and must come before digits(), which would otherwise read beyond the text.
        // Four hexadecimal digits are the most a 16-bit key word holds.
        if (colon >= to || !digits(text, from, colon, 10) || !digits(text, colon + 1, to, 16) || to - colon - 1 > 4)
            return false;
        const uint64_t ms = std::strtoull(text.substr(from, colon - from).c_str(), nullptr, 10);
        const auto word = static_cast<uint16_t>(std::strtoul(text.substr(colon + 1, to - colon - 1).c_str(), nullptr, 16));
        // Milliseconds become nanoseconds: "1500:1c0d" is stored as 1500000000 and 0x1C0D.
        keys.emplace_back(ms * 1000000ull, word);
        return true;
    });
    if (ok) return keys;
    problem = "bad value (expected MS:KEYWORD,... with key words in hexadecimal)";
    // A fresh list, so that the items before the bad one are not played as half a script.
    return {};
}

std::vector<uint32_t> parse_sizes(const std::string& text, std::string& problem) {
    problem.clear();
    std::vector<uint32_t> sizes;
    if (text.empty()) return sizes;
    const bool ok = each_item(text, [&](size_t from, size_t to) {
        if (!digits(text, from, to, 10)) return false;
        sizes.push_back(static_cast<uint32_t>(std::strtoul(text.substr(from, to - from).c_str(), nullptr, 10)));
        return true;
    });
    if (ok) return sizes;
    problem = "bad value (expected BYTES,...)";
    return {};
}

// Just the line's problem is kept. For the console and charset it goes to a scratch string, and a
// value not taken leaves their defaults in force.
ParsedSettings parse_settings(const MachineConfig& config) {
    ParsedSettings s;
    std::string problem;
    s.line = parse_line_setting(config.line, s.line_problem);
    s.console = parse_console_setting(config.console, problem);
    s.terminal = parse_charset_setting(config.charset, problem);
    // Set after the charset parser, whose result replaces the whole TerminalWish.
    s.terminal.probe_size = config.probe;
    return s;
}

}  // namespace pc
