// What every fuzz target shares: the simulated machine, booted once, a
// scratch file for the input, and the release of what a reader keeps, so
// that leak detection sees only real leaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {
class Machine;
}

namespace fuzz {

// The simulated machine, booted on first use, with no console and no line.
pc::Machine& machine();

// The path of `name` in the scratch directory (the directory itself, with
// its slash, for an empty name); boots the machine on first use.
std::string scratch_path(const std::string& name);

// Boots the machine on first use and writes `data` to a scratch file named
// `name`; answers the file's path.
const char* input_file(const char* name, const uint8_t* data, size_t size);

// A reader keeps its buffers and its file for the rest of the run; the next
// input starts without them.
void release_reader(bool succeeded);

}  // namespace fuzz
