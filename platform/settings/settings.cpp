/*
 * Holds the table of settings and checks environment values against it. Each row joins a name and
 * its help text to a check function that answers empty text for a good value. Rows with a
 * structured value borrow the parser that later reads it, so the check and the meaning cannot
 * drift apart. from_environment ties this together: it reads the variable, finds the row by name
 * and runs its check before the caller sees the value.
 */
#include "platform/settings/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/settings/values.h"

namespace pc::settings {

namespace {

std::string any(const std::string&) { return ""; }

// What the setting's own parser (values.h) finds wrong with a value.
template <auto parse>
std::string parsed(const std::string& v) {
    // The parsed value is dropped and the problem text alone is kept. With the parser as a
    // template argument, each instance is a plain function that fits the pointer in Setting.
    std::string problem;
    parse(v, problem);
    return problem;
}

std::string real_or_sim(const std::string& v) { return v == "real" || v == "sim" ? "" : "unknown value (expected real or sim)"; }
std::string zero_or_one(const std::string& v) { return v == "0" || v == "1" ? "" : "unknown value (expected 0 or 1)"; }

std::string date_time(const std::string& v) {
    int y, mo, d, h, mi, s;
    char end;
    // The final %c catches trailing text: a clean value stops at six conversions, while
    // "2024-01-02 10:00:00x" makes seven and is refused.
    const bool ok = std::sscanf(v.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end) == 6 &&
                    mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 59 && y >= 1980;
    return ok ? "" : "bad value (expected YYYY-MM-DD HH:MM:SS)";
}

// Help texts: a line break goes on under the help column.
const std::vector<Setting> kSettings = {
    {"LINE", "LINE",
     "the caller's line: stdio, fd:N, tcp:HOST:PORT,\nlisten:HOST:PORT or a device; telnet: before any\nof them adds "
     "the telnet protocol",
     parsed<parse_line_setting>},
    {"CONSOLE", "tty|none|unix:PATH",
     "the sysop's screen and keys here, none, or on a\nsocket at PATH for doorkit-console (%N: the node)",
     parsed<parse_console_setting>},
    {"CHARSET", "cp437|utf8|auto[:FALLBACK]",
     "the caller's character set (default cp437); auto:\nfound at open, else FALLBACK (cp437 unless\nauto:utf8)",
     parsed<parse_charset_setting>},
    {"PROBE", "0|1", "1: ask the caller's terminal its screen size\nwhere the line does not say it (at most\n300 ms at open)",
     zero_or_one},
    {"LOG", "PATH", "append a line per event of the call to PATH", any},
    {"CLOCK", "real|sim", "sim: a simulated clock, moving only while the\ndoor waits (tests)", real_or_sim},
    {"SIM_START", "DATE", "where the simulated clock starts,\n'YYYY-MM-DD HH:MM:SS' (tests)", date_time},
    {"OBSERVE", "DIR", "write the screen, the caller's bytes and the\nexit code into DIR at the end (tests)", any},
    {"KEYS", "MS:KEY,...", "scripted local keys, key words in hexadecimal\n(tests)", parsed<parse_key_script>},
    {"FAIL_ALLOC", "BYTES,...", "refuse memory requests of these sizes (tests)", parsed<parse_sizes>},
    {"LOG_PORTS", "0|1", "record every port access (tests)", zero_or_one},
};

}  // namespace

const std::vector<Setting>& all() { return kSettings; }

// The match is exact, case included. The pointer leads into the constant table, so it stays good
// and is not the caller's to free.
const Setting* find(const std::string& name) {
    for (const auto& s : kSettings)
        if (name == s.name) return &s;
    return nullptr;
}

std::string option_name(const Setting& s) {
    std::string o = "--";
    // SIM_START becomes --sim-start.
    for (const char* p = s.name; *p; ++p) o += *p == '_' ? '-' : static_cast<char>(std::tolower(*p));
    return o;
}

std::string from_environment(const char* name) {
    const std::string var = std::string("DOORKIT_") + name;
    const char* v = std::getenv(var.c_str());
    // Unset and set-but-empty are the same from here on, and neither is checked.
    const std::string value = v ? v : "";
    // A name without a row in the table is not refused; its value goes back unchecked.
    const Setting* s = find(name);
    if (s && !value.empty()) {
        const std::string problem = s->problem(value);
        if (!problem.empty()) {
            // For example "DOORKIT_CLOCK=fast: unknown value (expected real or sim)".
            std::fprintf(stderr, "%s=%s: %s\n", var.c_str(), value.c_str(), problem.c_str());
            std::exit(1);
        }
    }
    return value;
}

}  // namespace pc::settings
