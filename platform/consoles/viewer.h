// A viewer of the socket console, and what is said with it
// (terminal/console_protocol.h): its hello (to watch the call, or to ask
// whose call it is), then the keys, sizes and detach it sends, and what is
// drawn for it, held while it reads slowly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/consoles/frame_pacing.h"
#include "platform/terminal/console_protocol.h"
#include "platform/terminal/screen_painter.h"
#include "platform/terminal/sysop_keys.h"

namespace pc {

class Viewer final : private console_protocol::ViewerSink {
public:
    enum class Stage { hello, watching, closing };

    // What a watching viewer's keys, sizes and detach do; what follows its
    // detach in the same read is nothing.
    class Events {
    public:
        virtual void typed(Viewer& v, const uint8_t* data, size_t size) = 0;
        virtual void resized(Viewer& v, int r, int c) = 0;
        virtual void detached(Viewer& v) = 0;

    protected:
        ~Events() = default;
    };

    // Attached on `fd`, which it closes as it goes.
    Viewer(Events& events, uint64_t viewer_id, int viewer_fd) : id(viewer_id), fd(viewer_fd), events_(events) {}
    ~Viewer() override;
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // What it sent, as much as a look's share: a flood waits until
    // `next_look_ns`. `info` answers a LIST; an ATTACH gets `screen` whole
    // at once.
    void read(uint64_t next_look_ns, const console_protocol::Info& info, const Screen& screen);
    // Sends what its socket takes now; the rest waits for the next look.
    void flush();
    void append(const std::string& bytes) {
        out.bytes() += bytes;
        fresh = true;
    }

    const uint64_t id;
    const int fd;
    Stage stage = Stage::hello;
    std::unique_ptr<SysopKeys> decoder;
    std::unique_ptr<ScreenPainter> painter;
    int rows = 0, cols = 0;       // the viewer's terminal, as it says
    HeldOutput out;               // drawn for it and not yet taken
    bool fresh = false;           // out has grown since the last flush
    bool gone = false;
    bool restart_wanted = false;  // its next frame draws its cleared terminal whole
    uint64_t paused_until = 0;    // its flood waits until then

private:
    void take(const uint8_t* data, size_t size, const console_protocol::Info& info, const Screen& screen);
    void greet(const console_protocol::Info& info, const Screen& screen);
    void keys(const uint8_t* data, size_t size) override;
    void resize(int r, int c) override;
    void detach() override;

    Events& events_;
    std::string hello_;
    console_protocol::ViewerStream stream_;
};

}  // namespace pc
