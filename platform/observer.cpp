/*
 * Records port traffic by sitting between the bus and its devices, then dumps the log and the
 * final machine state as files in one directory.
 */
#include "platform/observer.h"

#include <sys/stat.h>

#include <fstream>

namespace pc {

Observer::Observer(Bus& bus, Clock& clock, bool log_ports) : bus_(bus), clock_(clock), log_ports_(log_ports) {
    if (log_ports_) bus_.intercept(this, log_read, log_write);
}

uint8_t Observer::log_read(void* observer, uint16_t port) {
    auto* o = static_cast<Observer*>(observer);
    // The value exists only once the device has answered, so a read is logged after it.
    const uint8_t v = o->bus_.claimed_in(port);
    o->port_log_.push_back({o->clock_.now_ns(), port, v, false});
    return v;
}

void Observer::log_write(void* observer, uint16_t port, uint8_t value) {
    auto* o = static_cast<Observer*>(observer);
    // Logged before the device acts, so any port access it makes in turn lands later in the log.
    o->port_log_.push_back({o->clock_.now_ns(), port, value, true});
    o->bus_.claimed_out(port, value);
}

void Observer::write(const std::string& dir, int code, const Screen& screen, const std::vector<Device*>& devices) const {
    // Makes one level only, so the parent must exist.
    mkdir(dir.c_str(), 0755);
    {
        std::ofstream f(dir + "/exit");
        f << code << "\n";
    }
    {
        std::ofstream f(dir + "/screen.bin", std::ios::binary);
        for (const auto& row : screen.cells)
            for (const auto& c : row) f.put(static_cast<char>(c.ch)).put(static_cast<char>(c.attr));
    }
    {
        std::ofstream f(dir + "/cursor");
        f << screen.cursor_row << " " << screen.cursor_col << " " << screen.bells << "\n";
    }
    if (log_ports_) {
        std::ofstream f(dir + "/ports");
        // Numbers are decimal; the widening keeps the byte from printing as a character: writing
        // 20h to port 20h at 5 ns gives "5 w 32 32".
        for (const auto& a : port_log_)
            f << a.at_ns << " " << (a.write ? 'w' : 'r') << " " << a.port << " " << unsigned{a.value} << "\n";
    }
    for (Device* d : devices) d->observe(dir);
}

}  // namespace pc
