// The sysop's status line on the two bottom rows is drawn by a later part of
// the kit. Until it lands the rows stay blank and a redraw request is simply
// taken, so that waiting loops do not ask again and again.
#include "kit/doorkit.h"

void clear_status() {}

void refresh_status() { status_refresh = 0; }
