// The carrier rule for a caller the host knows to be gone, which the close
// shares with the watchdog.
#pragma once

// A carrier sample for a line whose end is certain (a socket, a pipe or a
// pty whose caller hung up, the host's SIGTERM): when the host says the
// caller is gone for certain and DCD is missing, the carrier is lost now,
// without the ten samples a modem's carrier gets, and carrier_lost and
// DUMP_USER are set. Nothing is done in a local call, on an inactive port or
// once the carrier is lost.
void take_certain_carrier_loss();
