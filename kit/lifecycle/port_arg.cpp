// The PORT argument: "PORT:03F8:4" names the UART's base port (hexadecimal)
// and IRQ (decimal) when the modem is not on a standard COM port.
#include <cstring>

#include "kit/doorkit.h"

namespace {

constexpr size_t kExamined = 15;
constexpr size_t kBaseDigits = 4;
constexpr size_t kIrqDigits = 2;
constexpr int kHighestIrq = 7;  // only the first 8259 is served

void copy_upper(const char* arg) {
    size_t n = 0;
    if (arg)
        for (; n < kExamined && arg[n]; ++n) {
            const char c = arg[n];
            port_scratch[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    port_scratch[n] = '\0';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int16_t usage() {
    local_puts("Error in \"PORT\" usage: PORT:03F8:4\n");
    return 0;
}

}  // namespace

int16_t parse_port_arg(const char* first, const char* second) {
    copy_upper(first);
    if (!std::strstr(port_scratch, "PORT")) {
        copy_upper(second);
        if (!std::strstr(port_scratch, "PORT")) return 1;
    }
    const size_t len = std::strlen(port_scratch);
    int colons = 0;
    for (size_t i = 0; i < len; ++i)
        if (port_scratch[i] == ':') {
            port_scratch[i] = '\0';
            ++colons;
        }
    // Anything but "PORT:<1-4 hex digits>:<IRQ 0-7>" at the start is refused:
    // a misread base or IRQ would have the driver program some other device.
    if (colons != 2 || std::strcmp(port_scratch, "PORT") != 0) return usage();
    const char* base_field = port_scratch + 5;
    const size_t base_len = std::strlen(base_field);
    if (base_len == 0) return usage();
    uint16_t base = 0;
    for (size_t i = 0; i < base_len && i < kBaseDigits; ++i) {
        const int d = hex_digit(base_field[i]);
        if (d < 0) return usage();
        base = static_cast<uint16_t>(base * 16 + d);
    }
    const char* irq_field = base_field + base_len + 1;
    int irq = 0;
    size_t digits = 0;
    for (; digits < kIrqDigits && irq_field[digits] >= '0' && irq_field[digits] <= '9'; ++digits)
        irq = irq * 10 + (irq_field[digits] - '0');
    if (digits == 0 || irq > kHighestIrq) return usage();
    com_base = base;
    com_vector = static_cast<uint8_t>(irq + 8);
    com_irq_mask = static_cast<uint8_t>(1u << irq);
    port_override = 1;
    return 1;
}
