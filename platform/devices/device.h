// What the machine sees of a device beyond its ports: a thing that lives on
// the machine's time base or talks to the host. Host backends (the caller's
// line, the sysop's console) are devices too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pollfd;

namespace pc {

// service() runs at the passes of the safe points (after a device asked for
// one, after every wait, at its deadlines), so it must be cheap when nothing
// is due (no system call per port access).
class Device {
public:
    virtual ~Device() = default;
    virtual void service(uint64_t /*now_ns*/) {}
    // Earliest time at which the device has something to do; waits end then.
    virtual uint64_t next_deadline_ns() const { return UINT64_MAX; }
    // A change the program finds only by polling for it (a modem line that
    // moved since the status was last read): until it is read, what the
    // timer's handlers said of the ticks to come may not hold.
    virtual bool holds_unseen_change() const { return false; }
    // Host descriptors whose readiness should end a wait.
    virtual void add_poll_fds(std::vector<pollfd>& /*fds*/) {}
    // The main line has done its work and turned to polling: hand the host
    // at once whatever is held back for it (an echo, a prompt), and look at
    // the host again at the next service.
    virtual void flush_host() {}
    // The process is ending: give host resources back (terminal modes).
    virtual void shutdown() {}
    // Write what a test may want to see into `dir`.
    virtual void observe(const std::string& /*dir*/) {}
};

}  // namespace pc
