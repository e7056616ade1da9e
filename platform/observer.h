// What a test observes of the machine: every port access, when asked
// (DOORKIT_LOG_PORTS), and at the end what a user could see, written into a
// directory (DOORKIT_OBSERVE) for the test to read: the exit code, the screen
// and its cursor, the port log, and whatever each device adds of its own
// (the caller's bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/bus.h"
#include "platform/devices/device.h"
#include "platform/devices/screen.h"
#include "platform/time/clock.h"

namespace pc {

struct PortAccess {
    uint64_t at_ns;
    uint16_t port;
    uint8_t value;
    bool write;
};

class Observer {
public:
    // With `log_ports`, every access on `bus` from now on is logged at
    // `clock`'s time, ahead of the device that answers it.
    Observer(Bus& bus, Clock& clock, bool log_ports);
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    const std::vector<PortAccess>& port_log() const { return port_log_; }

    // Into `dir`: "exit" (`code`), "screen.bin" (the cells of `screen`, a
    // character byte and an attribute byte each), "cursor" (row, column and
    // bells), "ports" when they are logged; then each of `devices` in order.
    void write(const std::string& dir, int code, const Screen& screen, const std::vector<Device*>& devices) const;

private:
    static uint8_t log_read(void* observer, uint16_t port);
    static void log_write(void* observer, uint16_t port, uint8_t value);

    Bus& bus_;
    Clock& clock_;
    const bool log_ports_;
    std::vector<PortAccess> port_log_;
};

}  // namespace pc
