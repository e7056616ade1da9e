/*
 * Writes and reads the messages between a console and its viewer. A viewer opens with one text
 * line, either ATTACH with its size and terminal name or LIST, which parse_hello reads. Typed
 * bytes then travel as they are, with kCommand as an escape in front of a resize or detach; the
 * append functions write that stream and ViewerStream::feed takes it apart. An info line describes
 * a running door in tab-separated key=value fields. Both text lines begin with the same magic
 * word, which the readers check first.
 */
#include "platform/terminal/console_protocol.h"

#include <charconv>
#include <vector>

namespace pc::console_protocol {

namespace {

constexpr std::string_view kMagic = "DOORKIT-CONSOLE/1";
constexpr int kMostRowsOrCols = 255;  // one byte of the resize command
constexpr size_t kMostTermBytes = 63;

bool term_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '+' || c == '-';
}

// An empty name passes, since attach_hello sends one in place of a name it cannot use.
bool good_term(std::string_view t) {
    if (t.size() > kMostTermBytes) return false;
    for (char c : t)
        if (!term_char(c)) return false;
    return true;
}

// Adjacent separators give empty parts, and a text without any gives one part. The parts are views
// into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(sep);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The whole text must be a number from 1 to 255: "80x", "0" and "300" all fail. The value may have
// been written even then, so use it after a true answer alone.
bool number(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= kMostRowsOrCols;
}

// Anything out of range becomes 255, not the nearest bound: 24 stays 24, while 0 and 300 both give
// 255. A zero would make the receiver ignore the resize.
int byte_size(int n) { return n >= 1 && n <= kMostRowsOrCols ? n : kMostRowsOrCols; }

std::string plain(const std::string& field) {
    std::string out = field;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

// The line must come without its newline, which would spoil the last word. The caller's Hello is
// changed only on success.
bool parse_hello(std::string_view line, Hello& hello) {
    const auto words = split(line, ' ');
    if (words.size() < 2 || words[0] != kMagic) return false;
    if (words[1] == "LIST" && words.size() == 2) {
        hello = Hello{};
        hello.kind = Hello::Kind::list;
        return true;
    }
    if (words[1] != "ATTACH" || words.size() != 5) return false;
    Hello h;
    if (!number(words[2], h.rows) || !number(words[3], h.cols) || !good_term(words[4])) return false;
    h.term = std::string(words[4]);
    hello = h;
    return true;
}

std::string attach_hello(int rows, int cols, const std::string& term) {
    return std::string(kMagic) + " ATTACH " + std::to_string(byte_size(rows)) + " " + std::to_string(byte_size(cols)) +
           " " + (good_term(term) ? term : "") + "\n";
}

std::string list_hello() { return std::string(kMagic) + " LIST\n"; }

// State and row count live in the object, so a command may be split between calls at any byte.
// Typed bytes are handed on in runs straight from the caller's buffer, valid for the sink during
// the call.
void ViewerStream::feed(const uint8_t* data, size_t size, ViewerSink& sink) {
    size_t run = 0;  // start of the typed bytes not yet handed on
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        switch (state_) {
            case State::data:
                if (b == kCommand) {
                    if (i > run) sink.keys(data + run, i - run);
                    state_ = State::command;
                }
                continue;
            case State::command:
                run = i + 1;
                if (b == kCommand) {
                    // A doubled kCommand stands for one typed byte of that value.
                    sink.keys(&b, 1);
                    state_ = State::data;
                } else if (b == kResize) {
                    state_ = State::rows;
                } else {
                    // An unknown command is dropped with its introducing byte, and typing resumes
                    // after it.
                    state_ = State::data;
                    if (b == kDetach) sink.detach();
                }
                continue;
            case State::rows:
                rows_ = b;
                state_ = State::cols;
                run = i + 1;
                continue;
            case State::cols:
                state_ = State::data;
                run = i + 1;
                // A resize with a zero in it is swallowed without reaching the sink.
                if (rows_ > 0 && b > 0) sink.resize(rows_, b);
                continue;
        }
    }
    // The state test matters when the buffer ends inside a command: after "ab" and kCommand, run
    // is still 0 although "ab" was already handed on, and would be sent twice.
    if (state_ == State::data && size > run) sink.keys(data + run, size - run);
}

void append_keys(std::string& out, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        out += static_cast<char>(data[i]);
        // Doubling the byte keeps typed data from being read as a command.
        if (data[i] == kCommand) out += static_cast<char>(kCommand);
    }
}

void append_resize(std::string& out, int rows, int cols) {
    out += static_cast<char>(kCommand);
    out += static_cast<char>(kResize);
    out += static_cast<char>(byte_size(rows));
    out += static_cast<char>(byte_size(cols));
}

void append_detach(std::string& out) {
    out += static_cast<char>(kCommand);
    out += static_cast<char>(kDetach);
}

std::string info_line(const Info& info) {
    return std::string(kMagic) + "\tnode=" + plain(info.node) + "\tcaller=" + plain(info.caller) +
           "\tprogram=" + plain(info.program) + "\tsince=" + plain(info.since) + "\tpid=" + std::to_string(info.pid) +
           "\n";
}

bool parse_info_line(std::string_view line, Info& info) {
    const auto fields = split(line, '\t');
    if (fields.empty() || fields[0] != kMagic) return false;
    Info got;
    for (size_t i = 1; i < fields.size(); ++i) {
        const size_t eq = fields[i].find('=');
        // Fields without "=" and unknown keys are passed over, so a line may carry extra ones. The
        // first "=" splits, so a value may contain more.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = fields[i].substr(0, eq), value = fields[i].substr(eq + 1);
        if (key == "node") got.node = value;
        else if (key == "caller") got.caller = value;
        else if (key == "program") got.program = value;
        else if (key == "since") got.since = value;
        else if (key == "pid") std::from_chars(value.data(), value.data() + value.size(), got.pid);
    }
    info = got;
    return true;
}

}  // namespace pc::console_protocol
