// A layer over another line (telnet, the caller's terminal): it owns the
// line it wraps, and every operation goes on to that line unless the layer
// changes it, so that a layer writes only what it changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/serial_line.h"

namespace pc {

class LineLayer : public SerialLine {
public:
    explicit LineLayer(std::unique_ptr<SerialLine> inner) : inner_(std::move(inner)) {}

    void send(const uint8_t* data, size_t n) override { inner_->send(data, n); }
    size_t receive(uint8_t* data, size_t n) override { return inner_->receive(data, n); }
    uint8_t modem_status() override { return inner_->modem_status(); }
    void set_modem_control(uint8_t mcr) override { inner_->set_modem_control(mcr); }
    void watch_modem(ModemWatcher* watcher) override { inner_->watch_modem(watcher); }
    void describe(CallerTerminal& terminal) override { inner_->describe(terminal); }
    bool meet_terminal(TerminalMeeting step, uint64_t now_ns) override { return inner_->meet_terminal(step, now_ns); }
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

protected:
    // What the layer holds for the inner line goes to it, which takes it
    // all and shows its fill through CTS: before every pass, wait, flush
    // and shutdown passed on.
    virtual void push() {}
    SerialLine& inner() const { return *inner_; }

private:
    std::unique_ptr<SerialLine> inner_;
};

}  // namespace pc
