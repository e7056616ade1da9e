// The drop-file path as the host wrote it. open_door upper-cases the path it
// is given (the reader is chosen by the upper-case name, and the messages
// show it), but the file is opened under the host's own spelling, so that on
// a case-sensitive host an old file whose name differs only in case is never
// read, or written back, in place of the host's.
#pragma once

// Keeps `path` as given; open_door calls it before upper-casing the path.
void keep_host_spelling(const char* path);
// The kept spelling when it names `path` without regard to case, else `path`.
const char* host_spelling(const char* path);
