/*
 * Carries one viewer's end of the socket: the bytes received are first a hello line, then a stream
 * whose keys, sizes and detach reach the console through events_. The hello either asks for a line
 * of information, which is sent before the viewer goes, or starts the drawing. Output gathers in
 * out until flush() sends what the socket takes. A viewer is not destroyed here: gone is set, and
 * the console drops it at the end of its pass.
 */
#include "platform/consoles/viewer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc {

namespace proto = console_protocol;

namespace {

constexpr size_t kReadChunk = 4096;
// Per viewer and look, some 400 KB a second: far more than anyone types or
// pastes. A flood from one holds up no other, and waits for that viewer's
// next look, so that decoding it takes a small share of the door's time.
constexpr size_t kReadBudget = 4096;

}  // namespace

Viewer::~Viewer() { close(fd); }

void Viewer::read(uint64_t next_look_ns, const proto::Info& info, const Screen& screen) {
    for (size_t budget = kReadBudget; !gone && stage != Stage::closing;) {
        // Checked before recv, since a recv of no bytes answers 0, which below means the peer has
        // hung up.
        if (budget == 0) {
            paused_until = next_look_ns;
            return;
        }
        uint8_t buf[kReadChunk];
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, budget), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            gone = true;
            return;
        }
        budget -= static_cast<size_t>(n);
        take(buf, static_cast<size_t>(n), info, screen);
    }
}

void Viewer::take(const uint8_t* data, size_t size, const proto::Info& info, const Screen& screen) {
    size_t at = 0;
    if (stage == Stage::hello) {
        while (at < size && data[at] != '\n') hello_ += static_cast<char>(data[at++]);
        // The hello may come in pieces over several reads; this limit keeps one without a newline
        // from growing on.
        if (hello_.size() > proto::kMaxHelloBytes) gone = true;
        if (at == size || gone) return;
        ++at;
        greet(info, screen);
    }
    // Not an else: keys sent right behind the hello come in the same read. With the newline at 20
    // of 30 bytes, the 9 from 21 on go to stream_.
    if (stage == Stage::watching && at < size) stream_.feed(data + at, size - at, *this);
}

void Viewer::greet(const proto::Info& info, const Screen& screen) {
    proto::Hello hello;
    if (!proto::parse_hello(hello_, hello)) {
        gone = true;
        return;
    }
    if (hello.kind == proto::Hello::Kind::list) {
        append(proto::info_line(info));
        // Closing and not gone, so that flush() can still send the line.
        stage = Stage::closing;
        return;
    }
    rows = hello.rows;
    cols = hello.cols;
    decoder = std::make_unique<SysopKeys>();
    painter = std::make_unique<ScreenPainter>(hello.rows, hello.cols, screen.bells);
    stage = Stage::watching;
    // The whole screen at once, not at the next frame.
    painter->enter(out.bytes());
    painter->frame(screen, out.bytes());
    fresh = true;
}

void Viewer::keys(const uint8_t* data, size_t size) {
    // One read may hold more after a detach; the stage drops it.
    if (stage == Stage::watching) events_.typed(*this, data, size);
}

void Viewer::resize(int r, int c) {
    if (stage == Stage::watching) events_.resized(*this, r, c);
}

void Viewer::detach() {
    if (stage == Stage::watching) events_.detached(*this);
}

void Viewer::flush() {
    fresh = false;
    while (out.pending() && !gone) {
        const ssize_t n = send(fd, out.next(), out.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out.took(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            gone = true;
        }
    }
    if (!out.pending() && stage == Stage::closing) gone = true;
}

}  // namespace pc
