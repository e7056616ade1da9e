// The PC's I/O bus as the devices plugged into it see it: a read and a write
// handler for every port (ten-bit ISA decode), filled when a device claims
// its ports, so that an access is a table look-up and one call into the
// device's own registers. Ports nobody claimed float: reads give FFh and
// writes go nowhere, unless a device answers for all of them (a serial card
// that decodes wherever the software addresses it).
//
// The bus also carries what a device may ask of the machine: a pass at the
// next safe point (service, for a device whose registers set work going),
// the safe points' attention (an interrupt line that rose), and the word
// that the software is only polling a status register.
#pragma once

#include <cstdint>

#include "platform/time/attention.h"

namespace pc {

class Bus {
public:
    using Reader = uint8_t (*)(void* device, uint16_t port);
    using Writer = void (*)(void* device, uint16_t port, uint8_t value);
    static constexpr uint16_t kDecode = 0x3FF;  // address lines A0-A9
    static constexpr int kPorts = kDecode + 1;

    // Every port answered by `read` and `write` (which may boot the machine
    // that owns the bus, before it has booted).
    constexpr Bus(Reader read, Writer write) : unclaimed_{read, write, nullptr} {
        for (int p = 0; p < kPorts; ++p) route(p, unclaimed_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    // No device on any port: every port floats.
    void reset();

    uint8_t in(uint16_t port) const {
        const int p = port & kDecode;
        return reader_[p](device_[p], port);
    }
    void out(uint16_t port, uint8_t value) const {
        const int p = port & kDecode;
        writer_[p](device_[p], port, value);
    }

    // `device` answers for `count` ports from `first`.
    void map(uint16_t first, uint16_t count, void* device, Reader read, Writer write);
    // Who answers for every port nobody mapped.
    void set_unclaimed(void* device, Reader read, Writer write);
    // Every access goes through `read` and `write` first (a port log), which
    // reach the device with claimed_in() and claimed_out().
    void intercept(void* owner, Reader read, Writer write);
    uint8_t claimed_in(uint16_t port) const {
        const Slot& s = claimed_[port & kDecode];
        return s.read(s.device, port);
    }
    void claimed_out(uint16_t port, uint8_t value) const {
        const Slot& s = claimed_[port & kDecode];
        s.write(s.device, port, value);
    }

    Attention attention;
    // The device has work for its service at the next safe point.
    void want_service() { attention.want_pass(); }
    // A status register read again, unchanged, with nothing else done to the
    // device: the software is waiting on it.
    void idle_poll() const {
        if (idle_hook_) idle_hook_(idle_owner_);
    }
    void on_idle_poll(void (*hook)(void* owner), void* owner) {
        idle_hook_ = hook;
        idle_owner_ = owner;
    }

private:
    struct Slot {
        Reader read = nullptr;
        Writer write = nullptr;
        void* device = nullptr;
    };
    constexpr void route(int port, const Slot& s) {
        reader_[port] = s.read;
        writer_[port] = s.write;
        device_[port] = s.device;
    }
    // `port` answered by `device`, through whoever intercepts.
    void claim(int port, const Slot& device);

    // What an access calls: the device, or whoever intercepts. A table each,
    // so that an access indexes two of them by the port as it is.
    Reader reader_[kPorts] = {};
    Writer writer_[kPorts] = {};
    void* device_[kPorts] = {};
    // The devices themselves while something intercepts; untouched
    // otherwise, when the tables above are the devices.
    Slot claimed_[kPorts] = {};
    Slot unclaimed_;
    Slot interceptor_;
    bool mapped_[kPorts] = {};
    void (*idle_hook_)(void*) = nullptr;
    void* idle_owner_ = nullptr;
};

}  // namespace pc
