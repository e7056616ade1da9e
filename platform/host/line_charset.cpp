// A UTF-8 caller on a line that the door, the kit and the UART see in CP437:
// every byte towards the caller from 80h up becomes its glyph in UTF-8, and
// the caller's UTF-8 becomes CP437. ASCII, control bytes (XON, XOFF, Ctrl-K)
// and so every ANSI sequence pass as they are.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/line_backends.h"

namespace pc {

namespace {

constexpr size_t kInChunk = 512;
constexpr size_t kLongestSequence = 4;

class CharsetLine final : public SerialLine {
public:
    explicit CharsetLine(std::unique_ptr<SerialLine> inner)
        : inner_(std::move(inner)), decoder_(iconv_open("UTF-32LE", "UTF-8")) {}
    ~CharsetLine() override {
        if (decoder_ != kNoDecoder) iconv_close(decoder_);
    }
    CharsetLine(const CharsetLine&) = delete;
    CharsetLine& operator=(const CharsetLine&) = delete;

    void send(const uint8_t* data, size_t n) override {
        for (size_t i = 0; i < n; ++i) {
            if (data[i] < 0x80)
                out_ += static_cast<char>(data[i]);
            else
                out_ += cp437_glyph(data[i]);
        }
        push();
    }

    size_t receive(uint8_t* data, size_t n) override {
        if (in_pos_ == in_.size()) decode(n);
        size_t k = 0;
        while (k < n && in_pos_ < in_.size()) data[k++] = static_cast<uint8_t>(in_[in_pos_++]);
        return k;
    }

    uint8_t modem_status() override { return inner_->modem_status(); }
    void set_modem_control(uint8_t mcr) override { inner_->set_modem_control(mcr); }
    void watch_modem(ModemWatcher* watcher) override { inner_->watch_modem(watcher); }
    const char* gone_for_certain() override { return inner_->gone_for_certain(); }
    void service(uint64_t now_ns) override {
        push();
        inner_->service(now_ns);
    }
    uint64_t next_deadline_ns() const override { return inner_->next_deadline_ns(); }
    void add_poll_fds(std::vector<pollfd>& fds) override {
        push();
        inner_->add_poll_fds(fds);
    }
    void flush_host() override {
        push();
        inner_->flush_host();
    }
    void shutdown() override {
        push();
        inner_->shutdown();
    }
    void observe(const std::string& dir) override { inner_->observe(dir); }

private:
    static inline const iconv_t kNoDecoder = reinterpret_cast<iconv_t>(-1);

    // The inner line takes everything and shows its fill through CTS.
    void push() {
        if (out_.empty()) return;
        inner_->send(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
        out_.clear();
    }

    // Takes about as many bytes off the inner line as the UART has room for
    // (each character becomes one byte), so the host's buffers hold the rest.
    void decode(size_t room) {
        in_.clear();
        in_pos_ = 0;
        uint8_t raw[kInChunk];
        const size_t want = std::min(sizeof raw, std::max(room, kLongestSequence));
        while (in_.empty()) {
            const size_t n = inner_->receive(raw, want);
            if (n == 0) return;
            pending_.append(reinterpret_cast<const char*>(raw), n);
            convert();
        }
    }

    // Whole UTF-8 sequences of `pending_` into CP437; an unfinished one at
    // the end waits for its next bytes.
    void convert() {
        size_t pos = 0;
        while (pos < pending_.size()) {
            const auto b = static_cast<uint8_t>(pending_[pos]);
            if (b < 0x80) {
                in_ += static_cast<char>(b);
                ++pos;
                continue;
            }
            if (decoder_ == kNoDecoder) {
                in_ += '?';  // a C library without its converters
                ++pos;
                continue;
            }
            uint32_t cp = 0;
            char* ip = pending_.data() + pos;
            size_t in_left = pending_.size() - pos;
            char* op = reinterpret_cast<char*>(&cp);
            size_t out_left = sizeof cp;
            // One character at a time: room for exactly one code point.
            const size_t rc = iconv(decoder_, &ip, &in_left, &op, &out_left);
            const size_t used = static_cast<size_t>(ip - (pending_.data() + pos));
            if (out_left == 0) {
                in_ += static_cast<char>(cp437_of(le32(cp)));
                pos += used;
            } else if (rc == static_cast<size_t>(-1) && errno == EINVAL) {
                break;  // the sequence goes on in bytes still to come
            } else {
                in_ += '?';  // not UTF-8: one byte at a time becomes '?'
                ++pos;
            }
            iconv(decoder_, nullptr, nullptr, nullptr, nullptr);
        }
        pending_.erase(0, pos);
    }

    static uint32_t le32(uint32_t raw) {
        const auto* b = reinterpret_cast<const uint8_t*>(&raw);
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }

    // A character from 80h up that CP437 has; its control-code glyphs do not
    // count, for they would arrive as XOFF, Ctrl-K or CR.
    static uint8_t cp437_of(uint32_t cp) {
        const int ch = cp437_from_unicode(cp);
        return ch >= 0x80 ? static_cast<uint8_t>(ch) : '?';
    }

    std::unique_ptr<SerialLine> inner_;
    iconv_t decoder_;
    std::string out_;
    std::string pending_;  // caller bytes not yet converted
    std::string in_;       // CP437 for the UART
    size_t in_pos_ = 0;
};

}  // namespace

std::unique_ptr<SerialLine> make_utf8_line(std::unique_ptr<SerialLine> inner) {
    return std::make_unique<CharsetLine>(std::move(inner));
}

}  // namespace pc
