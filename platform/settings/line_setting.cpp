/*
 * Turns the text of the caller's line setting into a LineSetting. An optional telnet: prefix is
 * taken off first, then the rest is matched against each form in turn, with a leading slash
 * meaning a device. The first form that matches fills in its own fields and returns. A refusal
 * goes through one helper that sets the problem text and gives back a default LineSetting, so
 * nothing half filled, such as the telnet flag, gets out.
 */
#include "platform/settings/line_setting.h"

#include <climits>
#include <cstdlib>

namespace pc {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "HOST:PORT", the port after the last colon (so that a bracketless IPv6
// host keeps its colons).
bool split_host_port(const std::string& text, std::string& host, std::string& port) {
    const auto colon = text.rfind(':');
    // A missing or empty port is refused, but an empty host passes: ":23" gives host "" and port
    // "23".
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    // Brackets around the host are dropped: "[::1]:23" gives host "::1" and port "23".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = text.substr(colon + 1);
    return true;
}

LineSetting refused(std::string& problem, const char* why) {
    problem = why;
    return {};
}

}  // namespace

LineSetting parse_line_setting(const std::string& text, std::string& problem) {
    problem.clear();
    LineSetting s;
    if (text.empty()) return s;
    std::string name = text;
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
        // The digits-only test is needed because strtol itself accepts leading spaces and a sign,
        // so "fd:-1" would otherwise pass.
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || *end || fd > INT_MAX)
            return refused(problem, "bad value (expected fd:N)");
        s.kind = LineSetting::Kind::fd;
        s.fd = static_cast<int>(fd);
        return s;
    }
    if (starts_with(name, "tcp:") || starts_with(name, "listen:")) {
        const bool listen = name[0] == 'l';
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

}  // namespace pc
