// Whose a host descriptor is: the caller's line, or not.
#pragma once

namespace pc {

class Machine;

// The two descriptors reach the same file, pipe, socket or terminal.
bool same_file(int a, int b);
// `fd` reaches the caller: the line the settings name (stdio, fd:N, a
// device), or the socket the drop file handed over.
bool on_callers_line(Machine& m, int fd);

}  // namespace pc
