// The door's side of a benchmark on a real line: a fresh child process whose
// machine runs on the real clock with no local screen, the caller on a
// descriptor it inherited.
#pragma once

#include <string>

#include "kit/doorkit.h"
#include "platform/boot.h"
#include "tests/fixtures/remote_door.h"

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

}  // namespace bench
