#include "platform/process/signal_watch.h"

#include <poll.h>

#include "platform/process/signals.h"
#include "platform/time/clock.h"

namespace pc {

namespace {

// The host's signals as the machine takes them: SIGINT is the PC's
// Ctrl-Break, and SIGTERM (or a caller gone for certain) lets every wait
// pass at once. Its pipe ends any wait a signal comes in. While the sysop
// runs a program from the door, a caller gone waits for its end: only the
// host's SIGTERM ends the program.
class SignalWatch final : public Device {
public:
    SignalWatch(KeyboardLink& keyboard, Clock& clock, const bool& program_running)
        : keyboard_(keyboard), clock_(clock), program_running_(program_running) {}

    void service(uint64_t) override {
        host_signals::drain_wake_fd();
        if (host_signals::take_interrupt()) keyboard_.ctrl_break();
        const bool held = program_running_ && !host_signals::termination_requested();
        if (host_signals::hurry_wanted() && !held && !clock_.hurrying()) clock_.hurry();
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        if (host_signals::wake_fd() >= 0) fds.push_back({host_signals::wake_fd(), POLLIN, 0});
    }

private:
    KeyboardLink& keyboard_;
    Clock& clock_;
    const bool& program_running_;
};

}  // namespace

std::unique_ptr<Device> make_signal_watch(KeyboardLink& keyboard, Clock& clock, const bool& program_running) {
    return std::make_unique<SignalWatch>(keyboard, clock, program_running);
}

}  // namespace pc
