// What the key waits ask of the sysop's keys.
#pragma once

// For the key the last inkey() gave: true when it is the sysop's, a local
// extended key that sysop_key handled, or one of the keys the status line
// lists for the sysop (F3, F4, F5, F7, F8, F9, Alt-H, Alt-N, Alt-X), which
// on a drop file that has no use for it does nothing. Either way it is used
// up: no key of the caller's line, of a key wait, or of the key looked for.
bool take_sysop_key();
