// The sysop's console on a Unix socket: what a viewer (doorkit-console) and
// the door say to each other. Both sides build and read it here.
//
// A viewer opens with one line:
//   DOORKIT-CONSOLE/1 ATTACH <rows> <cols> <term>   to watch the call and act on it
//   DOORKIT-CONSOLE/1 LIST                          to ask whose call it is
// To LIST the door answers with one info line and closes. After ATTACH the
// door sends nothing but terminal bytes, drawn for a terminal of that size
// and kind; the viewer sends the bytes its terminal types, with each 0xFF
// doubled. 0xFF before any other byte is a command: 'S' and two bytes, the
// terminal's new rows and columns; 'D', detaching (the door draws its end
// as at its own end, and closes). A command of no other letter is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::console_protocol {

constexpr size_t kMaxHelloBytes = 128;
constexpr uint8_t kCommand = 0xFF;
constexpr uint8_t kResize = 'S';
constexpr uint8_t kDetach = 'D';

struct Hello {
    enum class Kind { attach, list };
    Kind kind = Kind::attach;
    int rows = 0, cols = 0;  // 1 to 255
    std::string term;        // letters, digits and ._+- only, or empty
};

// A hello line without its line feed; false when it is none of this
// protocol's.
bool parse_hello(std::string_view line, Hello& hello);
// The lines, line feed included. A size outside 1-255 is sent as 255; a
// term of other characters as empty.
std::string attach_hello(int rows, int cols, const std::string& term);
std::string list_hello();

// What the viewer's bytes after the hello say.
class ViewerSink {
public:
    virtual ~ViewerSink() = default;
    virtual void keys(const uint8_t* data, size_t size) = 0;
    virtual void resize(int rows, int cols) = 0;
    virtual void detach() = 0;
};

// Decodes the viewer's stream after the hello, in pieces however split.
class ViewerStream {
public:
    void feed(const uint8_t* data, size_t size, ViewerSink& sink);

private:
    enum class State { data, command, rows, cols };
    State state_ = State::data;
    int rows_ = 0;
};

// The viewer's side: typed bytes (0xFF doubled), a size, detaching.
void append_keys(std::string& out, const uint8_t* data, size_t size);
void append_resize(std::string& out, int rows, int cols);
void append_detach(std::string& out);

// The answer to LIST.
struct Info {
    std::string node, caller, program, since;  // since: "YYYY-MM-DD HH:MM:SS"
    long pid = 0;
};
// The line, line feed included; tabs and control characters in the fields
// become '?'.
std::string info_line(const Info& info);
// A line without its line feed; false when it is no info line.
bool parse_info_line(std::string_view line, Info& info);

}  // namespace pc::console_protocol
