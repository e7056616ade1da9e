// What the testing kit's parts share and a door's test does not see.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "testkit/doorkit_test.h"

namespace doorkit_test::detail {

// The PC screen the door left (screen.bin: character and attribute per
// cell), the cursor counted from 0.
Screen local_screen(std::string_view cells, int cursor_row, int cursor_col);
// UTF-8 text in CP437, a character CP437 lacks as it was.
std::string utf8_to_cp437(std::string_view text);
// The caller's bytes as a reader takes them: escape sequences and bells left
// out, as the scripted host matches an expected text.
std::string text_of(std::string_view bytes);
// The BIOS key word of a key's name (doorkit_test::Call::key); false for a
// name it does not know.
bool key_word(const std::string& name, uint16_t& word);
// "500ms", "2s", "5m", "1h", "1m30s": false for anything else.
bool parse_duration(std::string_view text, Duration& d);
std::string duration_text(Duration d);

}  // namespace doorkit_test::detail
