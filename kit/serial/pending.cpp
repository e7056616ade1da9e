// Placeholder until the serial driver lands.
#include "kit/doorkit.h"

volatile uint16_t watchdog_busy = 0;

void open_comm(int16_t) {}
void close_comm() {}
void sio_puts(const char*) {}
void force_offhook() {}
void reset_idle_timer() {}
// Answers 1 whatever the arguments.
int16_t parse_port_arg(const char*, const char*) { return 1; }
// Both start null, and the empty open_comm above saves no vector in them.
pc::Handler old_int10 = nullptr;
pc::Handler old_int21 = nullptr;
void sio_putc(uint8_t) {}
