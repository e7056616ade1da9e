// The telnet protocol between the UART and a host line, through libtelnet.
// Besides the data, the client's own word on its terminal is kept: its
// window size (NAWS, RFC 1073, updates included), its terminal type (TTYPE,
// RFC 1091) and, where the door finds the character set for itself, the one
// the client agrees to (CHARSET, RFC 2066).
#include <stddef.h>
// libtelnet.h uses size_t without declaring it.
#include <libtelnet.h>

#include <cstring>
#include <string>

#include "platform/lines/line_layer.h"
#include "platform/lines/lines.h"
#include "platform/pc_host.h"

namespace pc {

namespace {

constexpr unsigned char kCharset = 42;  // RFC 2066; libtelnet has no name for it
namespace charset_cmd {
constexpr char request = 1;
constexpr char accepted = 2;
constexpr char rejected = 3;
}  // namespace charset_cmd
// What the door asks for; the first name a client takes is what it gets.
constexpr char kCharsetRequest[] = "\x01;UTF-8;IBM437;CP437";
constexpr size_t kTypeLength = sizeof CallerTerminal::type - 1;

// The door offers to echo and to suppress go-ahead, and asks for binary
// transmission both ways so that every byte value passes; it asks the
// client for its window size and terminal type, and takes them when the
// client offers.
const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};
// The same, and the character set negotiated either way.
const telnet_telopt_t kTeloptsWithCharset[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {kCharset, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr size_t kRawChunk = 512;
// Data held back for the UART while the door awaits the client's answers.
constexpr size_t kMeetingBacklog = 4096;

// Where one of the door's questions stands.
enum class Asked : uint8_t { no, asked, agreed, answered };
bool awaiting(Asked a) { return a == Asked::asked || a == Asked::agreed; }

bool same_name(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
}
bool names_utf8(const std::string& name) { return same_name(name, "UTF-8") || same_name(name, "UTF8"); }
bool names_cp437(const std::string& name) {
    return same_name(name, "IBM437") || same_name(name, "CP437") || same_name(name, "437");
}

// Terminal types that are BBS terminals, which show the PC's CP437 and need
// no probe to say so.
bool bbs_terminal(const std::string& type) {
    for (const char* name : {"SYNCTERM", "CTERM", "ANSI-BBS", "PCANSI", "NETRUNNER", "ANSI"})
        if (same_name(type, name)) return true;
    return false;
}

class TelnetLine final : public LineLayer {
public:
    TelnetLine(std::unique_ptr<SerialLine> inner, bool offer, bool ask_charset)
        : LineLayer(std::move(inner)), ask_charset_(ask_charset) {
        telnet_ = telnet_init(ask_charset ? kTeloptsWithCharset : kTelopts, on_event, 0, this);
        if (!offer) return;
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
        naws_ = type_ = Asked::asked;
        if (ask_charset) {
            telnet_negotiate(telnet_, TELNET_WILL, kCharset);
            charset_ = Asked::asked;
        }
    }
    ~TelnetLine() override { telnet_free(telnet_); }
    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    void send(const uint8_t* data, size_t n) override {
        telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
        push();
    }

    size_t receive(uint8_t* data, size_t n) override {
        if (data_pos_ == data_in_.size()) decode();
        size_t k = 0;
        while (k < n && data_pos_ < data_in_.size()) data[k++] = static_cast<uint8_t>(data_in_[data_pos_++]);
        return k;
    }

    void describe(CallerTerminal& t) override {
        LineLayer::describe(t);
        // The client's word on its window wins over a pty's under it.
        if (rows_ || cols_) take_screen_size(t, rows_, cols_, "telnet");
        std::memcpy(t.type, type_name_, sizeof t.type);
        if (!ask_charset_) return;
        if (charset_said_) {
            t.utf8 = said_utf8_;
            t.charset_from = "telnet";
        } else if (bbs_terminal(type_name_)) {
            t.utf8 = false;
            t.charset_from = "terminal type";
        }
    }

    // The client's answers are waited for only by a layer above that would
    // otherwise ask the terminal itself: this line asks for no meeting.
    bool meet_terminal(TerminalMeeting step, uint64_t now_ns) override {
        const bool inner = LineLayer::meet_terminal(step, now_ns);
        if (step == TerminalMeeting::end) met_ = true;
        if (step != TerminalMeeting::wait) return inner;
        decode_pending();
        // A peer that sends data and has answered nothing is no telnet
        // client: nothing more is coming.
        if (data_seen_ && !protocol_seen_) return inner;
        // The terminal type is waited for only where it may tell the
        // character set; for the record it may come later.
        return inner || awaiting(naws_) || (ask_charset_ && (awaiting(type_) || awaiting(charset_)));
    }

private:
    static void on_event(telnet_t*, telnet_event_t* ev, void* self) {
        static_cast<TelnetLine*>(self)->take(*ev);
    }

    void take(const telnet_event_t& ev) {
        switch (ev.type) {
            case TELNET_EV_DATA:
                if (!discarding_) take_data(ev.data.buffer, ev.data.size);
                break;
            case TELNET_EV_SEND: raw_out_.append(ev.data.buffer, ev.data.size); break;
            // A subnegotiation that overran the library's buffer comes out
            // as data up to its IAC SE; any other trouble, too, is the
            // peer's protocol and never the caller's keys.
            case TELNET_EV_WARNING:
            case TELNET_EV_ERROR: discarding_ = true; break;
            case TELNET_EV_SUBNEGOTIATION:
                discarding_ = false;
                protocol_seen_ = true;
                take_subnegotiation(ev.sub.telopt, ev.sub.buffer, ev.sub.size);
                break;
            case TELNET_EV_IAC:
            case TELNET_EV_WILL:
            case TELNET_EV_WONT:
            case TELNET_EV_DO:
            case TELNET_EV_DONT:
                discarding_ = false;
                protocol_seen_ = true;
                if (ev.type != TELNET_EV_IAC) take_negotiation(ev.type, ev.neg.telopt);
                break;
            default: break;
        }
    }

    void take_negotiation(telnet_event_type_t type, unsigned char option) {
        const bool yes = type == TELNET_EV_WILL || type == TELNET_EV_DO;
        switch (option) {
            case TELNET_TELOPT_BINARY:
                if (type == TELNET_EV_WILL) binary_in_ = true;
                if (type == TELNET_EV_WONT) binary_in_ = false;
                break;
            // The size follows the client's WILL in a subnegotiation of its own.
            case TELNET_TELOPT_NAWS:
                if (type == TELNET_EV_WILL && naws_ != Asked::answered) naws_ = Asked::agreed;
                if (type == TELNET_EV_WONT) naws_ = Asked::answered;
                break;
            case TELNET_TELOPT_TTYPE:
                if (type == TELNET_EV_WILL && type_ != Asked::answered) {
                    telnet_ttype_send(telnet_);
                    type_ = Asked::agreed;
                }
                if (type == TELNET_EV_WONT) type_ = Asked::answered;
                break;
            case kCharset:
                // The client takes the door's offer: the door names what it can send.
                if (type == TELNET_EV_DO && charset_ == Asked::asked) {
                    telnet_subnegotiation(telnet_, kCharset, kCharsetRequest, sizeof kCharsetRequest - 1);
                    charset_ = Asked::agreed;
                }
                if (!yes && charset_ != Asked::no) charset_ = Asked::answered;
                break;
            default: break;
        }
    }

    void take_subnegotiation(unsigned char option, const char* data, size_t n) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
        if (option == TELNET_TELOPT_NAWS && n == 4) {
            // Sizes that say nothing (0 x 0) or nonsense leave the last good one.
            const auto rows = static_cast<unsigned>(byte(2) << 8 | byte(3));
            const auto cols = static_cast<unsigned>(byte(0) << 8 | byte(1));
            if (real_screen_size(rows, cols)) {
                rows_ = rows;
                cols_ = cols;
            }
            naws_ = Asked::answered;
        } else if (option == TELNET_TELOPT_TTYPE && n >= 1 && byte(0) == TELNET_TTYPE_IS) {
            // One name is enough: the record shows it, a BBS terminal's says CP437.
            size_t k = 0;
            for (size_t i = 1; i < n && k < kTypeLength; ++i)
                if (byte(i) > ' ' && byte(i) < 0x7F) type_name_[k++] = data[i];
            type_name_[k] = '\0';
            type_ = Asked::answered;
        } else if (option == kCharset && ask_charset_ && n >= 1) {
            take_charset(data, n);
        }
    }

    void take_charset(const char* data, size_t n) {
        const std::string rest(data + 1, n - 1);
        if (data[0] == charset_cmd::accepted) {
            charset_said_ = names_utf8(rest) || names_cp437(rest);
            said_utf8_ = names_utf8(rest);
            charset_ = Asked::answered;
        } else if (data[0] == charset_cmd::rejected) {
            charset_ = Asked::answered;
        } else if (data[0] == charset_cmd::request && !rest.empty()) {
            // The client asks: its first name the door can send, UTF-8 first;
            // none once the door has settled what it sends.
            constexpr char kTranslationTable[] = "[TTABLE]";  // and a version byte
            const size_t list = rest.rfind(kTranslationTable, 0) == 0 ? sizeof kTranslationTable : 0;
            const char separator = list < rest.size() ? rest[list] : ';';
            std::string chosen;
            size_t at = met_ ? rest.size() + 1 : list + 1;
            while (at <= rest.size()) {
                size_t end = rest.find(separator, at);
                if (end == std::string::npos) end = rest.size();
                const std::string name = rest.substr(at, end - at);
                if (names_utf8(name) || (chosen.empty() && names_cp437(name))) chosen = name;
                if (names_utf8(name)) break;
                at = end + 1;
            }
            std::string answer(1, chosen.empty() ? charset_cmd::rejected : charset_cmd::accepted);
            answer += chosen;
            telnet_subnegotiation(telnet_, kCharset, answer.data(), answer.size());
            if (!chosen.empty()) {
                charset_said_ = true;
                said_utf8_ = names_utf8(chosen);
            }
            charset_ = Asked::answered;
        }
    }

    // libtelnet tells nothing of a refusal of what the door asked (a WONT or
    // DONT in answer to its DO or WILL): refusals are read off the raw bytes.
    void note_refusals(const uint8_t* raw, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = raw[i];
            switch (scan_) {
                case Scan::data:
                    if (b == TELNET_IAC) scan_ = Scan::iac;
                    break;
                case Scan::iac:
                    scan_ = Scan::data;
                    if (b == TELNET_WONT || b == TELNET_DONT) {
                        refusal_ = b;
                        scan_ = Scan::option;
                    }
                    if (b == TELNET_SB) scan_ = Scan::sb;
                    break;
                case Scan::option:
                    refused(refusal_, b);
                    scan_ = Scan::data;
                    break;
                case Scan::sb:
                    if (b == TELNET_IAC) scan_ = Scan::sb_iac;
                    break;
                case Scan::sb_iac: scan_ = b == TELNET_SE ? Scan::data : Scan::sb; break;
            }
        }
    }

    void refused(uint8_t verb, uint8_t option) {
        protocol_seen_ = true;
        if (verb == TELNET_WONT && option == TELNET_TELOPT_NAWS && awaiting(naws_)) naws_ = Asked::answered;
        if (verb == TELNET_WONT && option == TELNET_TELOPT_TTYPE && awaiting(type_)) type_ = Asked::answered;
        if (verb == TELNET_DONT && option == kCharset && awaiting(charset_)) charset_ = Asked::answered;
    }

    // Outside binary mode the network's CR is sent as CR NUL (or CR LF);
    // the NUL is no key, and the key reader would take the next byte for a
    // scan code.
    void take_data(const char* data, size_t n) {
        if (n) data_seen_ = true;
        for (size_t i = 0; i < n; ++i) {
            const bool skip = after_cr_ && data[i] == '\0' && !binary_in_;
            after_cr_ = data[i] == '\r';
            if (!skip) data_in_ += data[i];
        }
    }

    // Protocol bytes from the peer become data (or answers) only as the UART
    // has room, so the host's buffers hold the rest; while the door awaits
    // the client's answers a little more is taken, behind data not yet asked for.
    void decode() {
        if (data_pos_ == data_in_.size()) {
            data_in_.clear();
            data_pos_ = 0;
        }
        const size_t had = data_in_.size();
        uint8_t raw[kRawChunk];
        while (data_in_.size() == had) {
            const size_t n = inner().receive(raw, sizeof raw);
            if (n == 0) break;
            note_refusals(raw, n);
            telnet_recv(telnet_, reinterpret_cast<const char*>(raw), n);
        }
        push();
    }

    void push() override {
        if (raw_out_.empty()) return;
        inner().send(reinterpret_cast<const uint8_t*>(raw_out_.data()), raw_out_.size());
        raw_out_.clear();
    }

    // What the host has brought of the client's answers; the data among
    // them waits for the UART, up to a bound.
    void decode_pending() {
        if (data_in_.size() - data_pos_ < kMeetingBacklog) decode();
    }

    const bool ask_charset_;
    Asked naws_ = Asked::no, type_ = Asked::no, charset_ = Asked::no;
    unsigned rows_ = 0, cols_ = 0;  // the client's window, once it said a real one
    char type_name_[kTypeLength + 1] = "";
    bool charset_said_ = false, said_utf8_ = false;
    bool data_seen_ = false, protocol_seen_ = false;
    bool met_ = false;  // the meeting at open is over: the character set is the door's
    enum class Scan : uint8_t { data, iac, option, sb, sb_iac };
    Scan scan_ = Scan::data;
    uint8_t refusal_ = 0;
    telnet_t* telnet_ = nullptr;
    std::string raw_out_;
    std::string data_in_;
    size_t data_pos_ = 0;
    bool binary_in_ = false;  // the peer agreed to send in binary
    bool after_cr_ = false;
    bool discarding_ = false;  // inside a subnegotiation the library gave up
};

}  // namespace

std::unique_ptr<SerialLine> make_telnet_line(std::unique_ptr<SerialLine> inner, bool offer, bool ask_charset) {
    return std::make_unique<TelnetLine>(std::move(inner), offer, ask_charset);
}

}  // namespace pc
