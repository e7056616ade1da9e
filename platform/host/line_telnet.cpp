// The telnet protocol between the UART and a host line, through libtelnet.
#include <stddef.h>
// libtelnet.h uses size_t without declaring it.
#include <libtelnet.h>

#include <string>

#include "platform/host/line_backends.h"

namespace pc {

namespace {

// The door offers to echo and to suppress go-ahead, and asks for binary
// transmission both ways so that every byte value passes.
const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr size_t kRawChunk = 512;

class TelnetLine final : public SerialLine {
public:
    TelnetLine(std::unique_ptr<SerialLine> inner, bool offer) : inner_(std::move(inner)) {
        telnet_ = telnet_init(kTelopts, on_event, 0, this);
        if (!offer) return;
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    }
    ~TelnetLine() override { telnet_free(telnet_); }
    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    void send(const uint8_t* data, size_t n) override {
        telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
        push_raw();
    }

    size_t receive(uint8_t* data, size_t n) override {
        if (data_pos_ == data_in_.size()) decode();
        size_t k = 0;
        while (k < n && data_pos_ < data_in_.size()) data[k++] = static_cast<uint8_t>(data_in_[data_pos_++]);
        return k;
    }

    uint8_t modem_status() override { return inner_->modem_status(); }
    void set_modem_control(uint8_t mcr) override { inner_->set_modem_control(mcr); }
    void watch_modem(ModemWatcher* watcher) override { inner_->watch_modem(watcher); }
    const char* gone_for_certain() override { return inner_->gone_for_certain(); }

    void service(uint64_t now_ns) override {
        push_raw();
        inner_->service(now_ns);
    }
    uint64_t next_deadline_ns() const override { return inner_->next_deadline_ns(); }
    void add_poll_fds(std::vector<pollfd>& fds) override {
        push_raw();
        inner_->add_poll_fds(fds);
    }
    void flush_host() override {
        push_raw();
        inner_->flush_host();
    }
    void shutdown() override {
        push_raw();
        inner_->shutdown();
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
            case TELNET_EV_IAC:
            case TELNET_EV_SUBNEGOTIATION:
            case TELNET_EV_WILL:
            case TELNET_EV_WONT:
            case TELNET_EV_DO:
            case TELNET_EV_DONT:
                discarding_ = false;
                if (ev.type == TELNET_EV_WILL && ev.neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = true;
                if (ev.type == TELNET_EV_WONT && ev.neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = false;
                break;
            default: break;
        }
    }

    // Outside binary mode the network's CR is sent as CR NUL (or CR LF);
    // the NUL is no key, and the key reader would take the next byte for a
    // scan code.
    void take_data(const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const bool skip = after_cr_ && data[i] == '\0' && !binary_in_;
            after_cr_ = data[i] == '\r';
            if (!skip) data_in_ += data[i];
        }
    }

    // Protocol bytes from the peer become data (or answers) only as the UART
    // has room, so the host's buffers hold the rest.
    void decode() {
        data_in_.clear();
        data_pos_ = 0;
        uint8_t raw[kRawChunk];
        while (data_in_.empty()) {
            const size_t n = inner_->receive(raw, sizeof raw);
            if (n == 0) break;
            telnet_recv(telnet_, reinterpret_cast<const char*>(raw), n);
        }
        push_raw();
    }

    // The inner line takes everything and shows its fill through CTS.
    void push_raw() {
        if (raw_out_.empty()) return;
        inner_->send(reinterpret_cast<const uint8_t*>(raw_out_.data()), raw_out_.size());
        raw_out_.clear();
    }

    std::unique_ptr<SerialLine> inner_;
    telnet_t* telnet_ = nullptr;
    std::string raw_out_;
    std::string data_in_;
    size_t data_pos_ = 0;
    bool binary_in_ = false;  // the peer agreed to send in binary
    bool after_cr_ = false;
    bool discarding_ = false;  // inside a subnegotiation the library gave up
};

}  // namespace

std::unique_ptr<SerialLine> make_telnet_line(std::unique_ptr<SerialLine> inner, bool offer) {
    return std::make_unique<TelnetLine>(std::move(inner), offer);
}

}  // namespace pc
