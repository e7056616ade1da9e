// The sysop's console on a Unix stream socket, for the whole call: any
// number of viewers (doorkit-console) attach to it from terminals of their
// own, each seeing the whole screen at once and then every change, drawn by
// the consoles' one painter; their keys act as the local keyboard's, through
// the consoles' one decoder (console_protocol.h says what is said on it).
//
// The door never waits for a viewer: a viewer that reads slowly gets the
// screen as it stands when it reads again, in place of every frame
// between, so what the door holds for it stays within one frame; it costs
// the door no wake-up meanwhile. With no viewer attached only the listening
// socket is polled.
//
// Only the door's own user and root may attach: the socket file has mode
// 0600 and the peer's credentials are checked; anyone else is closed at
// once, said on standard error and noted for the call log. A program the
// door runs (F5, dos_shell) runs on a pseudo-terminal made for it, relayed
// to the viewer whose key the door took last; the others watch the door's
// screen meanwhile, and what they type is not taken.
//
// The console (socket_console.cpp) serves its viewers at the machine's
// passes; the listener lets them in (viewer_listener.h), each viewer speaks
// the protocol (viewer.h), frames are paced for each (frame_pacing.h), a
// program's terminal is relayed to one (program_terminal.h); the socket file
// is socket_file.h's, and what the console says for the call log goes to the
// board (console_notes.h).
#pragma once

#include <memory>
#include <string>

#include "platform/link.h"

namespace pc {

// Who the call is, for %N in the path and for viewers that ask.
struct CallFacts {
    std::string node, caller, program;  // as the kit holds them (CP437)
};

// A console served at `pattern` (%N the node). Trouble (a live console of
// another door there, a path that cannot be made) is said on standard error
// and noted for the call log, and answers nullptr: the call goes on headless.
std::unique_ptr<Console> make_socket_console(const ConsoleLink& link, const std::string& pattern,
                                             const CallFacts& call);

}  // namespace pc
