// Minute arithmetic shared by the time operations.
#pragma once

#include <cstdint>

// Minutes since midnight of the HH:MM at the start of `text`; 0 when the
// text holds no colon (the parse never reads past the text's end).
int16_t hhmm_to_minutes(const char* text);
int16_t event_after_logon();
void event_warning();
