// The PORT argument that names a UART's base port and IRQ.
#include <gtest/gtest.h>

#include <string>

#include "kit/doorkit.h"
#include "tests/runner.h"

using scenario::check;
using scenario::run;
using scenario::Scenario;

// Feeds parse_port_arg pairs of arguments and checks its answer together with the globals it
// leaves behind: com_base, com_vector, com_irq_mask and port_override. A refusal must also put the
// usage message on the screen, and no other answer may. The second test carries the parsed values
// onward: open_comm, sio_puts and close_comm then have to work the UART at the named base, which
// the log of port accesses proves.
TEST(PortArgument, TakesWellFormedArgumentsAndRefusesTheRestWithTheUsageMessage) {
    struct Case {
        const char* first;
        const char* second;
        // 1 covers a good argument and a pair without the word PORT; 0 is a refusal, as for XPORT,
        // where the word does not come first.
        int answer;
        // Both follow from the IRQ: vector is 8 + IRQ and mask is 1 << IRQ, so IRQ 3 gives 0x0B
        // and 0x08.
        long base, vector, mask;
    };
    constexpr long none = 0;
    const Case cases[] = {
        {"", "port:2f8:3", 1, 0x2F8, 0x0B, 0x08},
        {"PORT:03F8:4", "PORT:2F8:3", 1, 0x3F8, 0x0C, 0x10},
        {"Port:2A0:5", "", 1, 0x2A0, 0x0D, 0x20},
        {"PORT:12345:7", "", 1, 0x1234, 0x0F, 0x80},  // a longer base is cut to four digits
        {"PORT:3F8:4     :", "", 1, 0x3F8, 0x0C, 0x10},  // a colon past the 15th character is not seen
        {"PORT:3F8:04x", "", 1, 0x3F8, 0x0C, 0x10},   // the IRQ is its leading digits
        {"USERS", "C:\\PCB\\USERS", 1, none, none, none},
        {"PORT:3F8", "", 0, none, none, none},
        {"", "PORT:3F8", 0, none, none, none},
        {"PORT:3F8:4:", "", 0, none, none, none},
        {"XPORT:3F8:4", "", 0, none, none, none},
        {"PORT::4", "", 0, none, none, none},
        {"PORT:3G8:4", "", 0, none, none, none},
        {"PORT:3F8:", "", 0, none, none, none},
        {"PORT:3F8:X", "", 0, none, none, none},
        {"PORT:3F8:8", "", 0, none, none, none},
        {"PORT:3F8:15", "", 0, none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        Scenario s;
        const std::string first = c.first, second = c.second;
        s.body = [c, first, second] {
            check("parse_port_arg's answer", parse_port_arg(first.c_str(), second.c_str()), c.answer);
            check("com_base", com_base, c.base);
            check("com_vector", com_vector, c.vector);
            check("com_irq_mask", com_irq_mask, c.mask);
            // The USERS row answers 1 but names no port, so the override must stay off there.
            check("port_override", port_override, c.answer == 1 && c.base != none ? 1 : 0);
        };
        const auto o = run(s);
        EXPECT_EQ(o.exit_code, 0);
        const bool usage = o.screen_text().find("Error in \"PORT\" usage: PORT:03F8:4") != std::string::npos;
        EXPECT_EQ(usage, c.answer == 0);
    }
}

TEST(PortArgument, OverrideDrivesTheUartAtItsBaseAndIrq) {
    Scenario s;
    s.machine.sim_line = true;
    // Must match the IRQ in the argument below, or the simulated UART would interrupt on another
    // line.
    s.machine.uart_irq = 5;
    s.body = [] {
        local = 0;
        port = 1;  // the drop file's COM number no longer counts
        parse_port_arg("PORT:02A0:5", "");
        open_comm(port);
        sio_puts("via 2A0");
        close_comm();
    };
    const auto o = run(s);
    EXPECT_EQ(o.caller, "via 2A0");
    bool unmasked = false;
    for (const auto& a : o.ports) {
        // Only the interrupt controller (0x20, 0x21) and the eight registers from 2A0 may be
        // touched; an access at COM1's usual 3F8 fails here.
        EXPECT_TRUE(a.port == 0x20 || a.port == 0x21 || (a.port >= 0x2A0 && a.port < 0x2A8)) << a.port;
        // A clear bit in the controller's mask register enables that IRQ; 0x20 is 1 << 5.
        if (a.write && a.port == 0x21 && !(a.value & 0x20)) unmasked = true;
    }
    EXPECT_TRUE(unmasked);
}
