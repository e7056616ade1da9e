// DOS file handles over POSIX descriptors, with DOS sharing modes kept by
// advisory locks so that a deny-all opener keeps out every other opener.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

void dos_open(Regs& r);   // 21h/3Dh
void dos_close(Regs& r);  // 21h/3Eh
void dos_read(Regs& r);   // 21h/3Fh (file handles)
void dos_write_file(Regs& r);  // 21h/40h (file handles)
void dos_seek(Regs& r);   // 21h/42h

}  // namespace pc
