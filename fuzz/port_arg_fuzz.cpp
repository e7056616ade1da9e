// The PORT argument: the input up to its first NUL is the first argument,
// the rest the second.
#include <string>

#include "fuzz/harness.h"
#include "kit/doorkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input_file("PORT", data, 0);  // boots the machine
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    const std::string first = all.substr(0, nul);
    const std::string second = nul == std::string::npos ? std::string() : all.substr(nul + 1);
    port_override = 0;
    parse_port_arg(first.c_str(), second.c_str());
    return 0;
}
