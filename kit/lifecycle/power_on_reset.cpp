// The kit's power-on reset: every part in turn.
#include "kit/lifecycle/power_on_reset.h"

#include "kit/doorkit.h"

void dk_power_on_reset() {
    kit_reset::call_log();
    kit_reset::caller_record();
    kit_reset::pcboard_sys();
    kit_reset::line_dropfile();
    kit_reset::serial_driver();
    kit_reset::watchdog();
    kit_reset::window();
    kit_reset::display_file();
    kit_reset::key_sources();
    kit_reset::stacked_commands();
    kit_reset::status_line();
    kit_reset::dos_shell();
    kit_reset::door_arguments();
}
