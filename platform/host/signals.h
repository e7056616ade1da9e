// The host's signals to the door process. Handlers only set flags; the
// machine and the caller's line act on them at their next safe point.
//
// SIGHUP is the caller hanging up (a host closing the pty of a native door
// sends it): carrier loss on the line. SIGTERM is the host asking the
// process to end: carrier loss that is also urgent, so the machine lets
// every wait pass at once and the door closes in order (write-back, logoff,
// terminal modes) without delay.
#pragma once

namespace pc::host_signals {

// Takes over SIGHUP and SIGTERM, and ignores SIGPIPE. Idempotent.
void install();
bool hangup_seen();
bool termination_requested();

}  // namespace pc::host_signals
