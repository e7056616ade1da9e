// The machine's configuration from DOORKIT_* environment variables.
#include <cstdlib>
#include <sstream>

#include "platform/machine.h"

namespace pc {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// "ms:keyword,ms:keyword" with the key word in hexadecimal.
std::vector<std::pair<uint64_t, uint16_t>> parse_keys(const std::string& text) {
    std::vector<std::pair<uint64_t, uint16_t>> keys;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) continue;
        const uint64_t ms = std::strtoull(item.substr(0, colon).c_str(), nullptr, 10);
        const auto word = static_cast<uint16_t>(std::strtoul(item.substr(colon + 1).c_str(), nullptr, 16));
        keys.emplace_back(ms * 1000000ull, word);
    }
    return keys;
}

std::vector<uint32_t> parse_sizes(const std::string& text) {
    std::vector<uint32_t> sizes;
    std::stringstream in(text);
    std::string item;
    // Empty items are skipped, since strtoul would turn them into a size of 0.
    while (std::getline(in, item, ','))
        if (!item.empty()) sizes.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
    return sizes;
}

}  // namespace

MachineConfig config_from_environment() {
    MachineConfig c;
    c.simulated = env("DOORKIT_CLOCK") == "sim";
    c.start = env("DOORKIT_SIM_START");
    c.observe_dir = env("DOORKIT_OBSERVE");
    c.log_ports = env("DOORKIT_LOG_PORTS") == "1";
    c.keys = parse_keys(env("DOORKIT_KEYS"));
    c.fail_alloc_sizes = parse_sizes(env("DOORKIT_FAIL_ALLOC"));
    c.console = env("DOORKIT_CONSOLE");
    c.line = env("DOORKIT_LINE");
    return c;
}

}  // namespace pc
