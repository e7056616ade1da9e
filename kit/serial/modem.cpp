// Modem control and carrier: DTR, the carrier test at open, taking the modem
// off hook after a lost call, and bytes written straight to the UART.
#include "kit/serial/driver.h"

namespace {

struct StandardPort {
    uint16_t base;
    uint8_t vector;
    uint8_t irq_mask;
};

constexpr StandardPort kPorts[] = {
    {0x3F8, 0x0C, 0x10},  // COM1, IRQ 4
    {0x2F8, 0x0B, 0x08},  // COM2, IRQ 3
    {0x3E8, 0x0C, 0x10},  // COM3, IRQ 4
    {0x2E8, 0x0B, 0x08},  // COM4, IRQ 3
};

constexpr int16_t kShortestWaitMs = 10;

}  // namespace

void raise_dtr() { uart_out(uart_reg::mcr, static_cast<uint8_t>(uart_in(uart_reg::mcr) | kMcrLines)); }

void lower_dtr() { uart_out(uart_reg::mcr, static_cast<uint8_t>(uart_in(uart_reg::mcr) & kMcrKeep)); }

uint16_t check_cd() { return uart_in(uart_reg::msr); }

void select_port(int16_t com_number) {
    if (!port_override) {
        if (com_number < 1 || com_number > 4) {
            port_active = 0;
            return;
        }
        const StandardPort& p = kPorts[com_number - 1];
        com_base = p.base;
        com_vector = p.vector;
        com_irq_mask = p.irq_mask;
    }
    raise_dtr();
    if (check_cd() & msr_bit::dcd) {
        port_active = 1;
        return;
    }
    DUMP_USER = 1;
    carrier_lost = 1;
    port_active = 0;
    lower_dtr();
}

void ck_wait(int16_t seconds) {
    const auto ms = static_cast<uint16_t>(seconds * 1000);
    pc::delay(ms ? ms : kShortestWaitMs);
}

void force_offhook() {
    if (!(port_active & 1)) return;
    lower_dtr();
    ck_wait(2);
    raise_dtr();
    ck_wait(1);
    send_modem("ATH1\r");
}

void wait_thre() {
    for (;;) {
        if (timed_out & 1) return;
        if (uart_in(uart_reg::lsr) & lsr_bit::thre) return;
    }
}

void send_modem(const char* s) {
    for (;;) {
        wait_thre();
        if (*s == '\0') return;
        if (timed_out & 1) return;
        uart_out(uart_reg::thr, static_cast<uint8_t>(*s++));
    }
}

void direct_putc(uint8_t ch) {
    pc::teletype(ch);
    // A remote call whose COM number chose no port has no UART to write to.
    if (local || !(port_active & 1)) return;
    if (!(check_cd() & msr_bit::dcd)) {
        DUMP_USER = 1;
        return;
    }
    if (timed_out & 1) {
        DUMP_USER = 1;
        return;
    }
    wait_thre();
    uart_out(uart_reg::thr, ch);
}
