// The checks: each answers whether it held and, when not, what it expected
// and what was there instead, with the screen or the text it looked at.
#include <cstdio>
#include <string>

#include "testkit/doorkit_test.h"
#include "testkit/internal.h"

namespace doorkit_test {

namespace {

// Takes the message by value and moves it into the Verdict. Checks that hold return {} instead,
// which reads as held because Verdict's ok defaults to true and its message to empty.
Verdict failed(std::string message) { return Verdict{false, std::move(message)}; }

// shown() escapes quotes and backslashes too, so the outer quotes stay unambiguous: the three
// characters a"b come out as "a\"b".
std::string quoted(std::string_view text) { return "\"" + shown(text) + "\""; }

// Gives the number with its PC colour name, so 12 becomes "12 (light red)". A number outside 0-15
// comes out bare, because the table has just sixteen entries and must not be indexed beyond them.
std::string colour_name(int n) {
    static const char* const names[16] = {"black",     "blue",        "green",      "cyan",
                                          "red",       "magenta",     "brown",      "light grey",
                                          "dark grey", "light blue",  "light green", "light cyan",
                                          "light red", "light magenta", "yellow",   "white"};
    return std::to_string(n) + (n >= 0 && n < 16 ? std::string(" (") + names[n] + ")" : "");
}

// A long text for a message: its end, where a door's last words are.
std::string tail(std::string_view text) {
    // The limit counts bytes, not lines or characters, so the part kept from a longer text may
    // begin in the middle of a line.
    constexpr size_t kShown = 2000;
    if (text.empty()) return "    (empty)\n";
    std::string out = text.size() > kShown ? "    ..." : "";
    std::string_view part = text.size() > kShown ? text.substr(text.size() - kShown) : text;
    size_t at = 0;
    // Indents line by line. A final newline adds no empty line, since at then equals the size and
    // the loop ends, while "a\n\nb" gives three lines with the middle one empty. Without a final
    // newline, at ends one past the size, which stops the loop as well.
    while (at < part.size()) {
        size_t end = part.find('\n', at);
        if (end == std::string_view::npos) end = part.size();
        out += "    " + shown(part.substr(at, end - at)) + "\n";
        at = end + 1;
    }
    return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Verdict& v) { return out << (v.ok ? "ok" : v.message); }

std::string shown(std::string_view text) {
    std::string out;
    for (char ch : text) {
        // Plain char may be signed, and bytes from 0x80 up would then be negative and pass the c <
        // 0x20 test below. As unsigned values they go to the output unchanged, which keeps UTF-8
        // glyphs readable.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case 0x1B: out += "\\e"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                // Control bytes without a short form become two hex digits, so a bell is \x07.
                // That takes four characters and the terminator, which fits in hex.
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

// Screen::find() does the search, so the text must stand within one row. An empty text is never
// found and fails here, while the screen form of lacks() holds for it.
Verdict shows(const Screen& s, std::string_view text, std::string_view what) {
    int row = 0, col = 0;
    if (s.find(text, row, col)) return {};
    return failed(std::string(what) + " should show " + quoted(text) + ", but it shows:\n" + s.printed());
}

Verdict lacks(const Screen& s, std::string_view text, std::string_view what) {
    int row = 0, col = 0;
    if (!s.find(text, row, col)) return {};
    return failed(std::string(what) + " should not show " + quoted(text) + ", but it does at row " +
                  std::to_string(row) + ", column " + std::to_string(col) + ":\n" + s.printed());
}

Verdict shows_in_colour(const Screen& s, std::string_view text, int fg, int bg, std::string_view what) {
    int row = 0, col = 0;
    // When the text is absent there is no cell to compare, so shows() searches again and words the
    // failure.
    if (!s.find(text, row, col)) return shows(s, text, what);
    const std::string want = "colour " + colour_name(fg) + (bg >= 0 ? " on " + colour_name(bg) : "");
    size_t n = 0;
    // Counts characters, not bytes, because each cell holds one character: UTF-8 continuation
    // bytes (10xxxxxx) are skipped, so a two-byte é counts once. Counting bytes would carry the
    // colour check into cells after the text.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    for (size_t k = 0; k < n; ++k) {
        const Cell& c = s.cell(row, col + static_cast<int>(k));
        // A negative bg leaves the background unchecked. The first cell that differs ends the
        // check and is the one reported.
        if (c.fg == fg && (bg < 0 || c.bg == bg)) continue;
        return failed(std::string(what) + " should show " + quoted(text) + " in " + want + ", but at row " +
                      std::to_string(row) + ", column " + std::to_string(col + static_cast<int>(k)) + " (\"" +
                      c.glyph + "\") it is colour " + colour_name(c.fg) + " on " + colour_name(c.bg) + ":\n" +
                      s.printed());
    }
    return {};
}

Verdict row_is(const Screen& s, int row, std::string_view text, std::string_view what) {
    // Screen::row() drops trailing blanks, so the expected text must have none either. A row
    // outside the screen reads as empty.
    if (s.row(row) == text) return {};
    return failed(std::string(what) + " row " + std::to_string(row) + " should be " + quoted(text) + ", but it is " +
                  quoted(s.row(row)) + ":\n" + s.printed());
}

Verdict row_shows(const Screen& s, int row, std::string_view text, std::string_view what) {
    // A byte search in the row's text, so an empty text holds here, unlike in shows().
    if (s.row(row).find(text) != std::string::npos) return {};
    return failed(std::string(what) + " row " + std::to_string(row) + " should show " + quoted(text) +
                  ", but it is " + quoted(s.row(row)) + ":\n" + s.printed());
}

// An empty part is found in every text, so has() holds for it and the text form of lacks() fails.
Verdict has(std::string_view text, std::string_view part, std::string_view what) {
    if (text.find(part) != std::string_view::npos) return {};
    return failed(std::string(what) + " should hold " + quoted(part) + ", but it is:\n" + tail(text));
}

Verdict lacks(std::string_view text, std::string_view part, std::string_view what) {
    if (text.find(part) == std::string_view::npos) return {};
    return failed(std::string(what) + " should not hold " + quoted(part) + ", but it is:\n" + tail(text));
}

Verdict is(std::string_view text, std::string_view expected, std::string_view what) {
    if (text == expected) return {};
    return failed(std::string(what) + " should be " + quoted(expected) + ", but it is " + quoted(text));
}

Verdict exit_code_is(const Result& r, int code) {
    if (r.exit_code() == code) return {};
    std::string got = std::to_string(r.exit_code());
    // Undoes the 128 + signal form of Result::exit_code(): 137 is reported as signal 9.
    if (r.exit_code() > 128) got += " (killed by signal " + std::to_string(r.exit_code() - 128) + ")";
    std::string m = "the door should end with exit code " + std::to_string(code) + ", but it ended with " + got;
    // The steps that failed are listed as well, as they may explain the exit code.
    for (const std::string& p : r.problems()) m += "\n  " + p;
    return failed(m + "\nits standard error:\n" + tail(r.stderr_text()));
}

}  // namespace doorkit_test
