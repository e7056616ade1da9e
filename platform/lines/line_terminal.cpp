// The caller's terminal over a line that the door, the kit and the UART see
// in CP437: its character set (for a UTF-8 caller every byte towards the
// caller from 80h up becomes its glyph in UTF-8, and the caller's UTF-8
// becomes CP437; ASCII, control bytes such as XON, XOFF and Ctrl-K, and so
// every ANSI sequence pass as they are), found at open where the settings
// ask for it, and the probe that asks the terminal what it is.
//
// Found, the character set has two sides. What the caller gets is what the
// probe saw the door's bytes do on the caller's screen, which takes in
// whatever a board between them does to them (one that converts the door's
// CP437 for its UTF-8 callers shows as a CP437 caller, and must be sent
// CP437); what the caller sends is taken a character at a time: a whole
// UTF-8 sequence as UTF-8, any other byte as CP437, since a board passes
// what its callers type as they type it.
//
// The probe is one write: the cursor is saved (DECSC and the ANSI.SYS
// CSI s, whichever the terminal has), its position asked (ESC [ 6 n); for
// the character set é is written in UTF-8 and the position asked again (a
// UTF-8 terminal has moved one column, a CP437 one two); for the size the
// cursor goes to the far corner (ESC [ 999 ; 999 H) and is asked again; then
// the cursor is restored and the cells of é are erased (ECH, which neither
// moves the cursor nor wraps). So nothing stays on the caller's screen
// whenever the answers come; when they come during the meeting the cursor
// is also put back by position, for a terminal that saves no cursor.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"
#include "platform/lines/cursor_reports.h"
#include "platform/lines/line_layer.h"
#include "platform/lines/lines.h"
#include "platform/pc_host.h"

namespace pc {

namespace {

constexpr size_t kInChunk = 512;
constexpr size_t kLongestSequence = 4;
// While answers are awaited the layer takes what the caller sends as it
// comes, holding at most this much for the UART.
constexpr size_t kAwaitingBacklog = 4096;
// An ESC (or ESC [) that may begin an answer waits this long for its next
// byte, as the kit waits between the bytes of a key's sequence; so does a
// UTF-8 character begun by a caller who may type either character set.
constexpr uint64_t kByteGapNs = 250000000;
// Answers that come this long after the probe are still taken out of the
// caller's keys, and their news still taken.
constexpr uint64_t kLateAnswersNs = 3000000000ull;

constexpr char kSave[] = "\x1b" "7" "\x1b[s";
constexpr char kWhere[] = "\x1b[6n";
constexpr char kProbeCharacter[] = "\xc3\xa9";  // é in UTF-8
constexpr char kFarCorner[] = "\x1b[999;999H";
constexpr char kRestore[] = "\x1b" "8" "\x1b[u";
constexpr char kEraseProbeCharacter[] = "\x1b[2X";

class TerminalLine final : public LineLayer {
public:
    TerminalLine(std::unique_ptr<SerialLine> inner, const TerminalWish& wish)
        : LineLayer(std::move(inner)), wish_(wish) {
        const bool automatic = wish.charset == TerminalWish::Charset::automatic;
        decided_ = !automatic;
        input_ = automatic ? Input::either : wish.charset == TerminalWish::Charset::utf8 ? Input::utf8 : Input::cp437;
        utf8_ = automatic ? wish.fallback_utf8 : wish.charset == TerminalWish::Charset::utf8;
        from_ = automatic ? "fallback" : "setting";
    }
    void send(const uint8_t* data, size_t n) override {
        if (utf8_)
            append_cp437_text(out_, data, n);
        else
            out_.append(reinterpret_cast<const char*>(data), n);
        push();
    }

    size_t receive(uint8_t* data, size_t n) override {
        if (in_pos_ == in_.size()) pump(std::max(n, kLongestSequence), false);
        size_t k = 0;
        while (k < n && in_pos_ < in_.size()) data[k++] = static_cast<uint8_t>(in_[in_pos_++]);
        return k;
    }

    void service(uint64_t now_ns) override {
        now_ns_ = now_ns;
        LineLayer::service(now_ns);
        fresh_ = false;
        // Answers are taken out as they come, whether or not the UART asks.
        if (reports_.awaited() > 0) pump(kAwaitingBacklog, true);
        time_out_waits(now_ns);
    }

    uint64_t next_deadline_ns() const override {
        uint64_t t = LineLayer::next_deadline_ns();
        if (fresh_) return 0;  // bytes for the UART at its next service
        // A held start of an answer: digits wait for the rest as long as
        // answers may come, an ESC alone as long as a key's next byte.
        if (reports_.pending())
            t = std::min(t, reports_.pending_digits() ? answers_until_ns_ : held_since_ns_ + kByteGapNs);
        if (reports_.awaited() > 0) t = std::min(t, answers_until_ns_);
        if (input_ == Input::either && !pending_.empty()) t = std::min(t, begun_ns_ + kByteGapNs);
        return t;
    }
    void describe(CallerTerminal& t) override {
        LineLayer::describe(t);
        if (t.rows == 0 && rows_) take_screen_size(t, rows_, cols_, "probe");
        t.utf8 = utf8_;
        t.charset_from = from_;
    }

    bool meet_terminal(TerminalMeeting step, uint64_t now_ns) override {
        now_ns_ = now_ns;
        const bool inner = LineLayer::meet_terminal(step, now_ns);
        switch (step) {
            // A meeting only where this layer may ask the terminal itself.
            case TerminalMeeting::begin: return wish_.probe_size || wish_.charset == TerminalWish::Charset::automatic;
            case TerminalMeeting::wait:
                // What the line says (telnet's answers) first: the probe
                // asks only what it has not said.
                if (!asked_) {
                    if (inner) return true;
                    ask(now_ns);
                }
                return inner || reports_.awaited() > 0;
            case TerminalMeeting::end:
                asked_ = true;  // should the time have run out before the line had said all
                meeting_over_ = true;
                return false;
        }
        return false;
    }

private:
    void push() override {
        if (out_.empty()) return;
        inner().send(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
        out_.clear();
    }

    void ask(uint64_t now_ns) {
        asked_ = true;
        CallerTerminal line;
        inner().describe(line);
        const std::string said = line.charset_from;
        if (!decided_ && (said == "telnet" || said == "terminal type")) decide(line.utf8, line.charset_from);
        probe_charset_ = !decided_;
        // Once the terminal is asked at all, it is asked its size too.
        probe_size_ = line.rows == 0 && (wish_.probe_size || probe_charset_);
        if (!probe_charset_ && !probe_size_) return;
        std::string probe = kSave;
        probe += kWhere;
        if (probe_charset_) probe += std::string(kProbeCharacter) + kWhere;
        if (probe_size_) probe += std::string(kFarCorner) + kWhere;
        probe += kRestore;
        if (probe_charset_) probe += kEraseProbeCharacter;
        push();
        inner().send(reinterpret_cast<const uint8_t*>(probe.data()), probe.size());
        inner().flush_host();
        reports_.expect(1 + (probe_charset_ ? 1 : 0) + (probe_size_ ? 1 : 0));
        answers_until_ns_ = now_ns + kLateAnswersNs;
    }

    // Bytes from the inner line, answers taken out, converted into in_; at
    // most about `want` bytes are taken off it.
    void pump(size_t want, bool in_service) {
        if (in_pos_ == in_.size()) {
            in_.clear();
            in_pos_ = 0;
        }
        uint8_t raw[kInChunk];
        const size_t before = in_.size();
        while (in_.size() - in_pos_ < want) {
            const size_t n = inner().receive(raw, std::min(sizeof raw, want));
            if (n == 0) break;
            take(raw, n);
            // Outside an awaited answer the UART's room is what counts.
            if (!in_service && in_.size() > before) break;
        }
        if (in_service && in_.size() > before) fresh_ = true;
    }

    void take(const uint8_t* raw, size_t n) {
        const bool begun = !pending_.empty();
        if (reports_.awaited() > 0 || reports_.pending()) {
            std::string typed;
            std::vector<CursorReport> got;
            const size_t held_before = reports_.held();
            reports_.push(raw, n, typed, got);
            if (reports_.held() != held_before || !got.empty()) held_since_ns_ = now_ns_;
            for (const CursorReport& r : got) answered(r);
            pending_ += typed;
        } else {
            pending_.append(reinterpret_cast<const char*>(raw), n);
        }
        convert();
        // A character begun: timed from its first byte.
        if (!pending_.empty() && !begun) begun_ns_ = now_ns_;
    }

    // Where a report fits among the answers awaited, and what the answers
    // so far say.
    void answered(const CursorReport& r) {
        answers_.push_back(r);
        const size_t charset_at = 1, size_at = probe_charset_ ? 2 : 1;
        if (probe_charset_ && answers_.size() == charset_at + 1) {
            const CursorReport& before = answers_[0];
            if (!decided_ && before.row == r.row && r.col == before.col + 1) decide(true, "probe");
            if (!decided_ && before.row == r.row && r.col == before.col + 2) decide(false, "probe");
        }
        if (probe_size_ && answers_.size() == size_at + 1 && real_screen_size(r.row, r.col)) {
            rows_ = r.row;
            cols_ = r.col;
        }
        // All in while the door still waits: the cursor back by position too.
        if (reports_.awaited() == 0 && !meeting_over_) {
            char back[40];
            std::snprintf(back, sizeof back, "\x1b[%u;%uH%s", static_cast<unsigned>(answers_[0].row),
                          static_cast<unsigned>(answers_[0].col), probe_charset_ ? kEraseProbeCharacter : "");
            out_ += back;
            push();
            inner().flush_host();
        }
    }

    void decide(bool utf8, const char* from) {
        decided_ = true;
        utf8_ = utf8;
        from_ = from;
    }

    // Waits that have run out: a held start of an answer is the caller's,
    // answers no longer come, a character begun is no UTF-8 after all.
    void time_out_waits(uint64_t now_ns) {
        std::string typed;
        if (reports_.awaited() > 0 && now_ns >= answers_until_ns_) reports_.give_up(typed);
        if (reports_.pending() && !reports_.pending_digits() && now_ns >= held_since_ns_ + kByteGapNs)
            reports_.flush(typed);
        if (!typed.empty()) {
            pending_ += typed;
            convert();
            fresh_ = true;
        }
        // A UTF-8 sequence begun and never finished was CP437 after all.
        if (input_ == Input::either && !pending_.empty() && now_ns >= begun_ns_ + kByteGapNs) {
            typing_says(false);
            in_ += pending_;
            pending_.clear();
            fresh_ = true;
        }
    }

    // What the caller typed tells the character set, while nothing else has.
    void typing_says(bool utf8) {
        if (!decided_) decide(utf8, "typing");
    }

    // The caller's bytes of `pending_` into CP437 for the UART: as they are
    // for a CP437 caller; whole UTF-8 sequences for a UTF-8 one, '?' for a
    // byte that is none; either, a character at a time, when the set is
    // found. An unfinished sequence at the end waits for its next bytes.
    void convert() {
        size_t pos = 0;
        while (pos < pending_.size()) {
            const auto b = static_cast<uint8_t>(pending_[pos]);
            if (b < 0x80 || input_ == Input::cp437) {
                in_ += static_cast<char>(b);
                ++pos;
                continue;
            }
            const bool either = input_ == Input::either;
            uint32_t cp = 0;
            size_t used = 0;
            const Utf8 got =
                decode_utf8(reinterpret_cast<const uint8_t*>(pending_.data()) + pos, pending_.size() - pos, cp, used);
            if (got == Utf8::whole) {
                typing_says(true);
                in_ += static_cast<char>(cp437_of(cp));
                pos += used;
            } else if (got == Utf8::unfinished) {
                break;  // the sequence goes on in bytes still to come
            } else {
                typing_says(false);
                in_ += either ? static_cast<char>(b) : '?';  // no UTF-8: CP437's, or one byte at a time a '?'
                ++pos;
            }
        }
        pending_.erase(0, pos);
    }

    // A character from 80h up that CP437 has; its control-code glyphs do not
    // count, for they would arrive as XOFF, Ctrl-K or CR.
    static uint8_t cp437_of(uint32_t cp) {
        const int ch = cp437_from_unicode(cp);
        return ch >= 0x80 ? static_cast<uint8_t>(ch) : '?';
    }

    const TerminalWish wish_;
    uint64_t now_ns_ = 0;  // machine time at the last service
    bool utf8_ = false;     // what the caller gets and sends now
    bool decided_ = true;   // what the caller gets is settled (given, or found)
    // What the caller sends: CP437, UTF-8, or either, a character at a time.
    enum class Input : uint8_t { cp437, utf8, either };
    Input input_ = Input::cp437;
    const char* from_ = "setting";
    std::string out_;
    std::string pending_;  // caller bytes not yet converted
    std::string in_;       // CP437 for the UART
    size_t in_pos_ = 0;
    bool fresh_ = false;   // taken in a service: the UART's at its next one
    uint64_t begun_ns_ = 0;  // the first byte of a character not yet whole

    // The probe: what it asks, the answers so far, and the screen it found.
    CursorReports reports_;
    std::vector<CursorReport> answers_;
    bool asked_ = false, meeting_over_ = false;
    bool probe_charset_ = false, probe_size_ = false;
    uint64_t answers_until_ns_ = 0;
    uint64_t held_since_ns_ = 0;
    unsigned rows_ = 0, cols_ = 0;
};

}  // namespace

std::unique_ptr<SerialLine> make_terminal_line(std::unique_ptr<SerialLine> inner, const TerminalWish& wish) {
    return std::make_unique<TerminalLine>(std::move(inner), wish);
}

std::unique_ptr<SerialLine> with_terminal_layer(std::unique_ptr<SerialLine> line, const TerminalWish& w) {
    if (!line || (w.charset == TerminalWish::Charset::cp437 && !w.probe_size)) return line;
    return make_terminal_line(std::move(line), w);
}

}  // namespace pc
