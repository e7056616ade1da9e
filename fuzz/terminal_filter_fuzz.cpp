// What a viewer passes to its terminal from a door's socket. The first byte
// is the size of the reads the bytes come in; the rest are the bytes. What
// passes is the same however the bytes are split; it passes the filter
// again unchanged, so it is made of whole sequences of the vocabulary and
// leaves the terminal outside any sequence; and no string, reset, report
// request or C1 control is in it.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_filter.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

std::string passed(const uint8_t* data, size_t size, size_t chunk) {
    pc::TerminalFilter filter;
    std::string out;
    for (size_t at = 0; at < size; at += chunk) filter.feed(data + at, std::min(chunk, size - at), out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = data[0] % 16 + 1u;
    ++data, --size;
    const std::string whole = passed(data, size, size ? size : 1);
    require(whole == passed(data, size, chunk));
    require(passed(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), whole.size() + 1) == whole);
    for (std::string_view never : {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX", "\x1b" "c", "\x1bZ", "\x1b[6n",
                                   "\x1b[c", "\x1b[>c", "\x1b[?1000h"})
        require(whole.find(never) == std::string::npos);
    for (size_t i = 0; i < whole.size(); ++i) {
        const auto b = static_cast<uint8_t>(whole[i]);
        require(b >= 0x20 || b == 0x1B || b == '\a' || b == '\b' || b == '\t' || b == '\n' || b == '\r');
        require(b != 0x7F);
        // C1 controls as UTF-8: C2 80 to C2 9F.
        require(!(b == 0xC2 && i + 1 < whole.size() && static_cast<uint8_t>(whole[i + 1]) <= 0x9F));
    }
    return 0;
}
