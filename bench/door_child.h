// The door's side of a benchmark on a real line: a fresh child process whose
// machine runs on the real clock with no local screen, the caller on a
// descriptor it inherited.
#pragma once

#include <string>

#include "kit/doorkit.h"
#include "platform/machine.h"

namespace bench {

// Boots the machine with the caller on descriptor `fd` (no line when
// negative) in the caller's character set `charset` (empty: CP437).
inline void boot_door(int fd, const std::string& charset = "") {
    pc::MachineConfig config;
    config.console = "none";
    if (fd >= 0) config.line = "fd:" + std::to_string(fd);
    config.charset = charset;
    pc::boot(config);
}

// A remote call on COM1 as open_door leaves it, with the local mirror
// `mirrored`, colour 7 and time enough that no time check ends the run.
inline void open_remote_call(flag_t mirrored) {
    local = 0;
    port = 1;
    display = mirrored;
    set_text_attr(7);
    min_left = 1000;
    stamp_door_start(system_time_HHMMSS, todays_date_MMDDYY);
    open_comm(1);
}

}  // namespace bench
