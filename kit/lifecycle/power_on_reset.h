// The power-on reset of each part of the kit, which dk_power_on_reset runs
// in turn: each puts the globals of its own file, those of the public header
// and those it keeps to itself, back to their values at program start.
#pragma once

namespace kit_reset {

void caller_record();     // the caller record, the switches and the shared working state
void call_log();          // what the log has said, and its hook on 21h where it still is
void pcboard_sys();       // the image's size and room
void line_dropfile();     // the line formats' text
void serial_driver();     // queues, flow control, the transmitter and the saved port
void watchdog();          // its counters and the carrier samples
void window();            // the local window and text_attr
void display_file();      // its buffer
void key_sources();       // the last local key and a caller's pending scan code
void stacked_commands();  // where get_nextpar goes on
void status_line();       // the page, the sysop-next choice and the rows last built
void dos_shell();         // the screen kept aside for a shell
void door_arguments();    // the empty path answered

}  // namespace kit_reset
