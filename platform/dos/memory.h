// DOS memory (21h/48h and 49h) over the host's heap, and the requests a test
// has refused (DOORKIT_FAIL_ALLOC): by size, or as the Nth request since boot.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// Power-on: requests counted from 1 again, refused by these sizes and at
// these counts.
void reset_dos_memory(const std::vector<uint32_t>& fail_sizes, const std::vector<unsigned>& fail_calls);
// A zeroed block of `bytes`, or nullptr when refused.
void* dos_memory_allocate(uint32_t bytes);

}  // namespace pc
