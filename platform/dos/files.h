// DOS file handles over POSIX descriptors, with DOS sharing modes kept by
// advisory locks (flock and open-file-description locks both) so that a
// deny-all opener keeps out every other opener, and a host holding either
// kind of lock keeps the door out. Only regular files are opened.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

void dos_open(Regs& r);   // 21h/3Dh
void dos_close(Regs& r);  // 21h/3Eh
void dos_read(Regs& r);   // 21h/3Fh (file handles)
void dos_write_file(Regs& r);  // 21h/40h (file handles)
void dos_seek(Regs& r);   // 21h/42h
void dos_create_new(Regs& r);  // 21h/5Bh

// DOS's files at power-on: every handle a program left open closed (its
// host descriptor with it, and so its locks), no refusal to tell.
void reset_dos_files();

}  // namespace pc
