// The socket file of the sysop's console: made for the door's own user
// alone, a stale one replaced and a live one left to its door, and removed
// however the door ends.
#pragma once

#include <string>

namespace pc {

// `pattern` with each %N as the node (its letters, digits, '-' and '_'; any
// other character as '_'; "0" for a node of blanks) and each %% as %.
std::string console_socket_path(const std::string& pattern, const std::string& node);

// A listening Unix stream socket at `path` (non-blocking, close-on-exec),
// its file mode 0600 whatever the umask. A socket file nobody answers on
// (left by a door that was killed) is replaced. Answers -1 with `problem`
// saying why when there is none; a live one, another door's console, is
// left as it is.
int listen_at(const std::string& path, std::string& problem);

// Removes the socket file listen_at made, if it is still that one; safe in
// a signal handler. Ends the door's fatal-signal paths as well as its others.
void remove_console_socket();

}  // namespace pc
