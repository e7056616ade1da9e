// Formatted output: what printf would format, sent as s_puts sends text.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kit/doorkit.h"

namespace {

// Most texts fit here and need no memory of their own.
constexpr size_t kPieceBytes = 256;

// The `n` formatted bytes, as s_puts sends them; a NUL among them (a %c of
// 0) is left out, as display_file leaves out the NULs of a screen file.
void send_formatted(const char* text, size_t n) {
    for (size_t at = 0; at < n; at += std::strlen(text + at) + 1) s_puts(text + at);
}

}  // namespace

int s_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char piece[kPieceBytes];
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof piece) {
        send_formatted(piece, static_cast<size_t>(n));
    } else if (n >= 0) {
        // Longer than the piece: formatted again, whole, into memory taken
        // for it, so that nothing is cut.
        const auto bytes = static_cast<size_t>(n) + 1;
        auto* whole = static_cast<char*>(pc::dos_alloc(static_cast<uint32_t>(bytes)));
        if (whole) {
            std::vsnprintf(whole, bytes, format, again);
            send_formatted(whole, static_cast<size_t>(n));
            pc::dos_free(whole);
        } else {
            n = -1;
        }
    }
    va_end(again);
    return n;
}
