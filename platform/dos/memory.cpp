/*
 * Hands out host heap blocks after checking each request against refusal lists that hold until the
 * next reset.
 */
#include "platform/dos/memory.h"

#include <algorithm>
#include <cstdlib>

namespace pc {

namespace {

struct Refusals {
    std::vector<uint32_t> sizes;
    std::vector<unsigned> calls;
    unsigned counted = 0;
};
Refusals refusals;

}  // namespace

void reset_dos_memory(const std::vector<uint32_t>& fail_sizes, const std::vector<unsigned>& fail_calls) {
    refusals = Refusals{fail_sizes, fail_calls, 0};
}

void* dos_memory_allocate(uint32_t bytes) {
    // Counted before the size check, so a request refused by size still uses up a number.
    ++refusals.counted;
    const auto& sizes = refusals.sizes;
    const auto& calls = refusals.calls;
    if (std::find(sizes.begin(), sizes.end(), bytes) != sizes.end()) return nullptr;
    if (std::find(calls.begin(), calls.end(), refusals.counted) != calls.end()) return nullptr;
    // Zero bytes becomes one, since calloc may answer a zero size with null, which reads as a
    // refusal.
    return std::calloc(1, bytes ? bytes : 1);
}

}  // namespace pc
