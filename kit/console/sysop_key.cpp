// The sysop's function keys at the local keyboard. The keys themselves come
// in with the sysop console; until then no key is handled, and every waiting
// operation treats a local function key as it treats any unhandled one.
#include "kit/doorkit.h"

int16_t sysop_key(int16_t /*key_word*/) { return 0; }
