// The simulated caller's line.
#include <algorithm>
#include <deque>
#include <fstream>

#include "platform/lines/lines.h"
#include "platform/time/clock.h"

namespace pc {

namespace {

// A caller who has just connected: carrier, clear to send, data set ready.
constexpr uint8_t kConnected = msr_bit::dcd | msr_bit::cts | msr_bit::dsr;

class SimLine final : public SerialLine {
public:
    SimLine(const HostLink& link, std::vector<LineEvent> script) : link_(link), script_(std::move(script)) {
        std::stable_sort(script_.begin(), script_.end(),
                         [](const LineEvent& a, const LineEvent& b) { return a.at_ns < b.at_ns; });
        service(0);
    }

    void send(const uint8_t* data, size_t n) override {
        unread_.append(reinterpret_cast<const char*>(data), n);
        take();
        modem_lines_moved();
    }

    size_t receive(uint8_t* data, size_t n) override {
        size_t k = 0;
        while (k < n && !incoming_.empty()) {
            data[k++] = incoming_.front();
            incoming_.pop_front();
        }
        return k;
    }

    uint8_t modem_status() override {
        return cts_.on() ? lines_ : static_cast<uint8_t>(lines_ & ~msr_bit::cts);
    }
    void set_modem_control(uint8_t) override {}

    void service(uint64_t now_ns) override {
        unseen_input_ = false;
        while (next_ < script_.size() && script_[next_].at_ns <= now_ns) {
            const LineEvent& e = script_[next_++];
            for (char c : e.bytes) incoming_.push_back(static_cast<uint8_t>(c));
            if (!e.bytes.empty()) unseen_input_ = true;
            set_line(msr_bit::dcd, e.dcd);
            set_line(msr_bit::cts, e.cts);
            set_line(msr_bit::dsr, e.dsr);
            set_line(msr_bit::ri, e.ri);
            if (e.reading >= 0) reading_ = e.reading == 1;
        }
        // The host's signals end the call on this line as on any other.
        if (link_.ending.hangup_seen() || link_.ending.termination_requested())
            lines_ &= static_cast<uint8_t>(~msr_bit::dcd);
        take();
        modem_lines_moved();
    }

    uint64_t next_deadline_ns() const override {
        // Bytes the caller sent in this pass reach the UART at its next service.
        if (unseen_input_) return 0;
        return next_ < script_.size() ? script_[next_].at_ns : UINT64_MAX;
    }

    void observe(const std::string& dir) override {
        std::ofstream(dir + "/caller.bin", std::ios::binary) << sent_;
        std::ofstream times(dir + "/caller_times");
        for (uint64_t t : times_) times << t << "\n";
    }

private:
    // A caller who reads takes everything at once; one who has stopped
    // leaves it in the line, which shows it through CTS.
    void take() {
        if (reading_ && !unread_.empty()) {
            const uint64_t now = link_.clock.now_ns();
            sent_ += unread_;
            times_.insert(times_.end(), unread_.size(), now);
            unread_.clear();
        }
        cts_.update(unread_.size());
    }

    void set_line(uint8_t bit, int state) {
        if (state == 1) lines_ |= bit;
        if (state == 0) lines_ &= static_cast<uint8_t>(~bit);
    }

    const HostLink link_;
    std::vector<LineEvent> script_;
    size_t next_ = 0;
    std::deque<uint8_t> incoming_;
    bool unseen_input_ = false;  // sent since the UART last looked
    uint8_t lines_ = kConnected;
    std::string sent_;
    std::string unread_;
    bool reading_ = true;
    ClearToSend cts_;
    std::vector<uint64_t> times_;
};

}  // namespace

std::unique_ptr<SerialLine> make_sim_line(const HostLink& link, const std::vector<LineEvent>& script) {
    return std::make_unique<SimLine>(link, script);
}

}  // namespace pc
