// What every fuzz target shares: the simulated machine, booted once, a
// scratch file for the input, and the release of what a reader keeps, so
// that leak detection sees only real leaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/devices/uart.h"
#include "platform/machine.h"

namespace fuzz {

// The simulated machine, booted on first use, with no console and no line.
pc::Machine& machine();

// The far side of a line for the targets that drive the UART or a layer
// over it: the bytes a target queued in `incoming`, handed out as asked.
class QueuedLine : public pc::SerialLine {
public:
    std::deque<uint8_t> incoming;

    size_t receive(uint8_t* data, size_t n) override;
    void set_modem_control(uint8_t) override {}
};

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
