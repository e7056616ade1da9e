// The machine's configuration from its DOORKIT_* settings.
#include <cstdlib>
#include <sstream>
#include <utility>

#include "platform/settings/config.h"
#include "platform/settings/script.h"
#include "platform/settings/settings.h"
#include "platform/settings/values.h"

namespace pc {

namespace {

std::string env(const char* name) { return settings::from_environment(name); }

// "ms:WHAT,ms:WHAT": each item's time in nanoseconds and its text after the
// colon; an item without a colon counts for nothing.
std::vector<std::pair<uint64_t, std::string>> timed_items(const std::string& text) {
    std::vector<std::pair<uint64_t, std::string>> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) continue;
        items.emplace_back(std::strtoull(item.substr(0, colon).c_str(), nullptr, 10) * 1000000ull,
                           item.substr(colon + 1));
    }
    return items;
}

// "ms:ACTION,ms:ACTION".
std::vector<HostEvent> parse_host_script(const std::string& text) {
    std::vector<HostEvent> events;
    for (auto& [at, action] : timed_items(text)) events.push_back({at, std::move(action)});
    return events;
}

}  // namespace

MachineConfig config_from_environment() {
    MachineConfig c;
    c.simulated = env("CLOCK") == "sim";
    c.start = env("SIM_START");
    c.observe_dir = env("OBSERVE");
    c.log_ports = env("LOG_PORTS") == "1";
    std::string problem;  // none: from_environment took only values that the settings take
    c.fail_alloc_sizes = parse_sizes(env("FAIL_ALLOC"), problem);
    c.console = env("CONSOLE");
    c.line = env("LINE");
    c.charset = env("CHARSET");
    c.probe = env("PROBE") == "1";
    return c;
}

Script script_from_environment() {
    Script s;
    std::string problem;  // none: from_environment took only values that the settings take
    s.keys = parse_key_script(env("KEYS"), problem);
    s.host = parse_host_script(env("HOST"));
    // "IN" or "IN:OUT".
    const std::string peer = env("PEER");
    if (!peer.empty()) {
        char* end = nullptr;
        s.peer_in = static_cast<int>(std::strtol(peer.c_str(), &end, 10));
        s.peer_out = *end == ':' ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : s.peer_in;
    }
    return s;
}

}  // namespace pc
