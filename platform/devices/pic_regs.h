// The first 8259 interrupt controller's ports and commands, as the PC wires it.
#pragma once

#include <cstdint>

namespace pc {

namespace pic_port {
constexpr uint16_t command = 0x20;  // OCW2 (EOI), reads IRR/ISR per OCW3
constexpr uint16_t mask = 0x21;     // IMR: a set bit masks that IRQ
}  // namespace pic_port

namespace pic_cmd {
constexpr uint8_t eoi = 0x20;       // non-specific end of interrupt
constexpr uint8_t read_irr = 0x0A;  // OCW3: next read of port 20h gives IRR
constexpr uint8_t read_isr = 0x0B;  // OCW3: next read of port 20h gives ISR
}  // namespace pic_cmd

}  // namespace pc
