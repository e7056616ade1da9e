// The readers' failure messages with the reason the host hears of.
#pragma once

#include "kit/doorkit.h"

// dropfile_error, with `why` the file was refused (for a read: which line is
// wrong and what was expected) after the path in the host's copy; the
// local screen shows the message alone.
void dropfile_error_because(DropfileFailure kind, const char* path, const char* why);

// `text` fit to stand quoted in a message: printable ASCII alone, at most
// 20 characters, longer ones cut with "...".
void quoted_line_text(const char* text, size_t n, char (&out)[32]);
