#include "platform/terminal/terminal_filter.h"

#include <cstdio>

#include "platform/charset/utf8.h"

namespace pc {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kCan = 0x18;  // CAN and SUB end any sequence, as terminals take them
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kDel = 0x7F;
// Longer than any sequence of the vocabulary: a longer one is dropped.
constexpr size_t kMostSequenceBytes = 40;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// C1 controls as code points (a UTF-8 terminal may act on them).
constexpr uint32_t kC1Csi = 0x9B;
constexpr uint32_t kC1Strings[] = {0x90, 0x98, 0x9D, 0x9E, 0x9F};  // DCS, SOS, OSC, PM, APC

bool passed_control(uint8_t b) { return b == kBel || b == '\b' || b == '\t' || b == '\n' || b == '\r'; }
bool control(uint8_t b) { return b < 0x20 || b == kDel; }
bool intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool final_byte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool ends_everything(uint8_t b) { return b == kCan || b == kSub; }

bool numbers(std::string_view p, bool sub_parameters) {
    for (char c : p)
        if (!((c >= '0' && c <= '9') || c == ';' || (sub_parameters && c == ':'))) return false;
    return true;
}

// DEC private modes that change how the terminal draws or which keys it
// sends, and none that makes it report anything (mouse modes do).
bool drawing_modes(std::string_view list) {
    constexpr std::string_view kModes[] = {"1", "7", "12", "25", "47", "1047", "1048", "1049", "2004"};
    if (list.empty()) return false;
    for (;;) {
        const size_t semi = list.find(';');
        const std::string_view mode = list.substr(0, semi);
        bool known = false;
        for (std::string_view m : kModes) known = known || mode == m;
        if (!known) return false;
        if (semi == std::string_view::npos) return true;
        list.remove_prefix(semi + 1);
    }
}

// `body`: what lies between CSI and the final byte.
bool drawing_csi(std::string_view body, char final) {
    const size_t at = body.find_first_of(" !\"#$%&'()*+,-./");
    const std::string_view params = body.substr(0, at);
    const std::string_view inters = at == std::string_view::npos ? std::string_view{} : body.substr(at);
    if (!inters.empty()) return inters == " " && final == 'q' && numbers(params, false);  // cursor style
    if (!params.empty() && std::string_view("<=>?").find(params[0]) != std::string_view::npos) {
        if (params[0] != '?') return false;
        const std::string_view rest = params.substr(1);
        if (final == 'h' || final == 'l') return drawing_modes(rest);
        if (final == 'J' || final == 'K') return numbers(rest, false);
        return false;
    }
    if (!numbers(params, final == 'm')) return false;
    switch (final) {
        case 'h':
        case 'l':
            return params == "4";  // insert mode; the others lock the keyboard or echo
        case 'J':
            return params.empty() || params == "0" || params == "1" || params == "2";
        case 'T':
            return params.find(';') == std::string_view::npos;  // with five, mouse tracking
        case 'u':
            return params.empty();
        default:
            // Moves, erases, inserts and deletes, scrolls, tabs, colours,
            // the scroll region, saving the cursor. Not n, c, t, x, q, i,
            // p, y and the rest, which ask for reports or reach beyond the
            // screen.
            return std::string_view("@ABCDEFGHIKLMPSXZ`abdefgmrs").find(final) != std::string_view::npos;
    }
}

}  // namespace

void TerminalFilter::feed(const uint8_t* data, size_t size, std::string& out) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        switch (state_) {
            case State::ground:
                ground(b, out);
                break;
            case State::escape:
                escape(b, out);
                break;
            case State::escape_skip:
            case State::charset:
                if (state_ == State::charset && (b == 'B' || b == '0')) {
                    out += seq_;
                    out += static_cast<char>(b);
                    state_ = State::ground;
                } else if (intermediate(b)) {
                    state_ = State::escape_skip;
                } else if (b == kEsc) {
                    state_ = State::escape;
                    seq_.assign(1, static_cast<char>(kEsc));
                } else if (ends_everything(b) || parameter(b) || final_byte(b)) {
                    state_ = State::ground;
                } else {
                    abort_with(b, out);
                }
                break;
            case State::csi:
                csi(b, out);
                break;
            case State::csi_skip:
                if (final_byte(b) || ends_everything(b)) {
                    state_ = State::ground;
                } else if (b == kEsc) {
                    state_ = State::escape;
                    seq_.assign(1, static_cast<char>(kEsc));
                } else if (!parameter(b) && !intermediate(b)) {
                    abort_with(b, out);
                }
                break;
            case State::string:
                if (b == kEsc) state_ = State::string_escape;
                if (b == kBel || ends_everything(b)) state_ = State::ground;
                break;
            case State::string_escape:
                // ESC \ ends the string; ESC and anything else ends it too,
                // as the start of the next sequence.
                seq_.assign(1, static_cast<char>(kEsc));
                state_ = State::escape;
                if (b == '\\')
                    state_ = State::ground;
                else
                    escape(b, out);
                break;
        }
    }
}

void TerminalFilter::ground(uint8_t b, std::string& out) {
    if (!char_bytes_.empty() || b >= 0x80) return utf8(b, out);
    if (b == kEsc) {
        state_ = State::escape;
        seq_.assign(1, static_cast<char>(kEsc));
    } else if (!control(b) || passed_control(b)) {
        out += static_cast<char>(b);
    }
}

void TerminalFilter::utf8(uint8_t b, std::string& out) {
    if (!char_bytes_.empty() && (b & 0xC0) != 0x80) {
        // Not a continuation: the character so far is broken off, and the
        // byte is taken afresh.
        char_bytes_.clear();
        out += kReplacement;
        return ground(b, out);
    }
    char_bytes_ += static_cast<char>(b);
    uint32_t code = 0;
    size_t used = 0;
    const Utf8 got = decode_utf8(reinterpret_cast<const uint8_t*>(char_bytes_.data()), char_bytes_.size(), code, used);
    if (got == Utf8::unfinished) return;
    if (got == Utf8::invalid) {
        out += kReplacement;
    } else if (code <= 0x9F) {
        if (code == kC1Csi) state_ = State::csi_skip;
        for (uint32_t s : kC1Strings)
            if (code == s) state_ = State::string;
    } else {
        out += char_bytes_;
    }
    char_bytes_.clear();
}

void TerminalFilter::escape(uint8_t b, std::string& out) {
    switch (b) {
        case '[':
            seq_ += '[';
            state_ = State::csi;
            return;
        case 'P':
        case ']':
        case '^':
        case '_':
        case 'X':
            state_ = State::string;
            return;
        case '(':
        case ')':
            seq_ += static_cast<char>(b);
            state_ = State::charset;
            return;
        case '7':  // save and restore the cursor
        case '8':
        case '=':  // keypad modes
        case '>':
        case 'D':  // index, next line, reverse index
        case 'E':
        case 'M':
            out += seq_;
            out += static_cast<char>(b);
            state_ = State::ground;
            return;
        case kEsc:
            return;
        default:
            break;
    }
    if (intermediate(b)) {
        state_ = State::escape_skip;
    } else if (ends_everything(b) || parameter(b) || final_byte(b)) {
        state_ = State::ground;  // RIS, DECID and the rest: dropped
    } else {
        abort_with(b, out);
    }
}

void TerminalFilter::csi(uint8_t b, std::string& out) {
    if (final_byte(b)) {
        state_ = State::ground;
        if (drawing_csi(std::string_view(seq_).substr(2), static_cast<char>(b))) {
            out += seq_;
            out += static_cast<char>(b);
        }
        return;
    }
    if (parameter(b) || intermediate(b)) {
        const bool after_intermediate = seq_.size() > 2 && intermediate(static_cast<uint8_t>(seq_.back()));
        if ((parameter(b) && after_intermediate) || seq_.size() >= kMostSequenceBytes) {
            state_ = State::csi_skip;
        } else {
            seq_ += static_cast<char>(b);
        }
        return;
    }
    if (b == kEsc) {
        state_ = State::escape;
        seq_.assign(1, static_cast<char>(kEsc));
    } else if (ends_everything(b)) {
        state_ = State::ground;
    } else {
        abort_with(b, out);
    }
}

void TerminalFilter::abort_with(uint8_t b, std::string& out) {
    state_ = State::ground;
    ground(b, out);
}

std::string escaped(std::string_view text) {
    std::string out;
    const auto hex = [&out](uint8_t b) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02X", b);
        out += buf;
    };
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (b < 0x80) {
            if (control(b))
                hex(b);
            else
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        // One whole UTF-8 character that is no C1 control, or a byte shown.
        size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        uint32_t code = len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
        for (size_t k = 1; k < len; ++k) {
            const auto c = i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0;
            if ((c & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            code = code << 6 | (c & 0x3Fu);
        }
        const uint32_t least = len == 2 ? 0xA0 : len == 3 ? 0x800 : 0x10000;
        if (len == 0 || code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            hex(b);
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace pc
