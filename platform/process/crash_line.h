// The call log's line for a fatal signal (pc::note_crash_line, pc_host.h).
#pragma once

namespace pc {

// Power-on: no line noted, so a fatal signal writes none.
void forget_crash_line();

}  // namespace pc
