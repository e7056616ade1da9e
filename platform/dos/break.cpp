// The PC's Ctrl-Break, delivered to the program, and the host ending a call
// that holds no line.
//
// A break (the sysop's Ctrl-C, the host's SIGINT) reaches the program's own
// handler on 23h at the next safe point, whatever the program is doing; it
// waits while 23h is still DOS's, which would end the program without its
// close. SIGTERM, and SIGHUP, are carrier loss to a program that keeps a
// call on the line (DTR raised); a local call, or one whose program never
// raised DTR, has no carrier to lose, so the end reaches the program as a
// Ctrl-Break instead: once, as soon as the program has a break handler of
// its own, and before any wait that SIGTERM hurries past could run out a
// keyboard limit. The program then closes in order, for the reason a
// Ctrl-Break gives.
#include "platform/devices/uart.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/process/signals.h"

namespace pc {

namespace {

class HostEnd final : public Device {
public:
    explicit HostEnd(Machine& m) : m_(m), dos_break_(m.vector(vector_no::ctrl_break)) {}

    void service(uint64_t) override {
        const Handler handler = m_.vector(vector_no::ctrl_break);
        if (handler == dos_break_) return;
        Keyboard& kb = m_.keyboard();
        if (!ended_ && (host_signals::termination_requested() || host_signals::hangup_seen())) {
            ended_ = true;
            if (!call_on_line()) kb.break_pending = true;
        }
        if (!kb.break_pending) return;
        kb.break_pending = false;
        Regs r;
        chain(handler, r);
    }

private:
    bool call_on_line() {
        const Uart* uart = m_.uart();
        return uart && (uart->modem_control() & mcr_bit::dtr);
    }

    Machine& m_;
    const Handler dos_break_;
    bool ended_ = false;
};

}  // namespace

void attach_host_end(Machine& m) { m.plug(std::make_unique<HostEnd>(m)); }

}  // namespace pc
