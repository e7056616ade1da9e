// The answers of the caller's terminal to the door's cursor-position
// requests, taken out of what the caller sends. The first byte is the size
// of the reads the bytes come in, and how many reports are awaited; the rest
// are the bytes. What the door gets and the reports taken are the same
// however the bytes are split; what the door gets is the caller's bytes in
// order, less the reports, each of which took 3 to 14 bytes; no more reports
// are taken than awaited, none with a number outside 1-99999; and with none
// awaited, or no ESC among the bytes, every byte reaches the door.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/lines/cursor_reports.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

struct Taken {
    std::string typed;
    std::vector<pc::CursorReport> reports;
};

Taken take(const uint8_t* data, size_t size, size_t chunk, unsigned awaited) {
    pc::CursorReports parser;
    parser.expect(awaited);
    Taken t;
    for (size_t at = 0; at < size; at += chunk) parser.push(data + at, std::min(chunk, size - at), t.typed, t.reports);
    parser.give_up(t.typed);
    require(!parser.pending() && parser.awaited() == 0);
    return t;
}

bool same(const Taken& a, const Taken& b) {
    if (a.typed != b.typed || a.reports.size() != b.reports.size()) return false;
    for (size_t i = 0; i < a.reports.size(); ++i)
        if (a.reports[i].row != b.reports[i].row || a.reports[i].col != b.reports[i].col) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = data[0] % 16 + 1u;
    const unsigned awaited = data[0] / 16;
    ++data, --size;
    const Taken whole = take(data, size, size ? size : 1, awaited);
    const Taken split = take(data, size, chunk, awaited);
    require(same(whole, split));
    require(whole.reports.size() <= awaited);
    for (const pc::CursorReport& r : whole.reports)
        require(r.row >= 1 && r.row <= 99999 && r.col >= 1 && r.col <= 99999);
    const size_t taken_out = size - whole.typed.size();
    require(taken_out >= 3 * whole.reports.size() && taken_out <= 14 * whole.reports.size());
    // The door's bytes are the caller's, in order.
    size_t at = 0;
    for (char c : whole.typed) {
        while (at < size && static_cast<char>(data[at]) != c) ++at;
        require(at < size);
        ++at;
    }
    bool escape = false;
    for (size_t i = 0; i < size; ++i) escape = escape || data[i] == 0x1B;
    if (awaited == 0 || !escape) require(whole.typed == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
