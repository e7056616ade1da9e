// Whether two host descriptors, or a descriptor and a path, reach the same
// file, pipe, socket or terminal.
#pragma once

#include <string>

namespace pc {

bool same_file(int a, int b);
bool same_file(int fd, const std::string& path);

}  // namespace pc
