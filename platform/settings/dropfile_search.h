// The drop file in a directory the board names in place of the file.
#pragma once

#include <string>

namespace pc {

// When `dir` is a directory: the drop file in it, into `found`, and true.
// With a node number above 0, the node's own file comes first: the newest
// drop file in its subdirectory node<NODE> (in any case), else a file
// DOOR<NODE>.SYS; then the newest drop file in `dir` itself. A drop file is
// DOOR32.SYS, DOOR.SYS, PCBOARD.SYS or CALLINFO.BBS, each in any case (the
// exact spelling first, else the lowest in byte order); of several kinds the
// newest by the second, a tie in that order. False when there is none, with
// `searched` saying what was looked for (to follow "a directory" after a
// colon), or when `dir` is no directory, with `searched` empty.
bool find_dropfile(const std::string& dir, long node, std::string& found, std::string& searched);

}  // namespace pc
