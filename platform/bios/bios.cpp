/*
 * Installs the BIOS handlers in one call, the interrupt step first because it overwrites all 256
 * vectors.
 */
#include "platform/bios/bios.h"

namespace pc {

void install_interrupts(Machine& m);
void install_video(Machine& m);
void install_keyboard(Machine& m);
void install_time_of_day(Machine& m);

void install_bios(Machine& m) {
    install_interrupts(m);
    install_video(m);
    install_keyboard(m);
    install_time_of_day(m);
}

}  // namespace pc
