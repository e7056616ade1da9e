#include "platform/host/host.h"

#include <poll.h>

#include "platform/host/signals.h"
#include "platform/machine.h"

namespace pc {

namespace {

// The host's signals as the machine takes them: SIGINT is the PC's
// Ctrl-Break, and SIGTERM (or a caller gone for certain) lets every wait
// pass at once. Its pipe ends any wait a signal comes in. While the sysop
// runs a program from the door, a caller gone waits for its end: only the
// host's SIGTERM ends the program.
class SignalWatch final : public Device {
public:
    explicit SignalWatch(Machine& m) : m_(m) {}

    void service(uint64_t) override {
        host_signals::drain_wake_fd();
        if (host_signals::take_interrupt()) m_.ctrl_break();
        const bool held = m_.running_program() && !host_signals::termination_requested();
        if (host_signals::hurry_wanted() && !held && !m_.clock().hurrying()) m_.clock().hurry();
    }

    void add_poll_fds(std::vector<pollfd>& fds) override {
        if (host_signals::wake_fd() >= 0) fds.push_back({host_signals::wake_fd(), POLLIN, 0});
    }

private:
    Machine& m_;
};

}  // namespace

void attach_signal_watch(Machine& m) { m.add_device(std::make_unique<SignalWatch>(m)); }

}  // namespace pc
