// What the socket console says of itself (where it is served, a viewer
// refused or turned away, a socket that could not be made): each line on the
// host's standard error and for the call log alike, in the words of both.
#pragma once

#include <string>

#include "platform/link.h"

namespace pc {

// "Console PATH: WHAT" on standard error, "console PATH: WHAT" for the call log.
inline void say(ConsoleReports& reports, const std::string& path, const std::string& what) {
    reports.report("Console " + path + ": " + what);
    reports.note("console " + path + ": " + what);
}

}  // namespace pc
