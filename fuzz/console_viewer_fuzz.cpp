// The bytes a viewer sends the door's console socket: its hello line, then
// what its terminal types, with the commands among it (a new size,
// detaching). The door serves one real console socket in the scratch
// directory; each input comes over a connection of its own, in pieces of
// 64 bytes with the door's passes between them, while the screen changes
// under the viewer, so that lines, sequences and commands are split at
// every place and frames are drawn for whatever the viewer said.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "kit/doorkit.h"
#include "platform/boot.h"
#include "platform/machine.h"
#include "tests/fixtures/scratch_machine.h"

namespace {

constexpr size_t kPiece = 64;

const std::string& console_path() {
    static const std::string path = [] {
        const std::string p = fixtures::scratch_dir() + "/console.sock";
        pc::attach_socket_console(pc::machine(), p, pc::CallFacts{"1", "FUZZ CALLER", "DOORKIT FUZZ"});
        return p;
    }();
    return path;
}

int connect_viewer() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    console_path().copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    return fd;
}

// The door's passes: a millisecond of machine time; and what the door drew
// for the viewer taken off its socket.
void pump(int fd) {
    pc::delay(1);
    char buf[65536];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The scratch machine first: the console is served on it.
    const int fd = connect_viewer();
    pc::Machine& m = pc::machine();
    for (size_t at = 0; at < size; at += kPiece) {
        const size_t n = std::min(kPiece, size - at);
        if (send(fd, data + at, n, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
        // A change for the next frame, somewhere on the screen.
        m.screen().put(data[at] % pc::Screen::rows, data[at + n - 1] % pc::Screen::cols,
                       pc::Cell{data[at], data[at + n / 2]});
        pump(fd);
    }
    close(fd);
    pump(fd);
    m.keyboard().reset();
    return 0;
}
