// The UART's FIFOs after a program the door ran, which may have reset them.
#pragma once

// FIFOs on again, receive trigger 14, when open_comm found them; nothing
// otherwise. The caller holds interrupts off.
void restore_fifo();
