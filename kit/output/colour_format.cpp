// Formatted output with colours written inline: printf's conversions, and
// colour codes such as {yellow} or {14} that do what color() does where
// they stand. Codes are read from the format alone, never from the text an
// argument brings (a caller's name may hold "{red}"), so each conversion is
// formatted on its own and the text between them is scanned for codes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "kit/doorkit.h"

namespace {

struct NamedColour {
    const char* name;
    int16_t number;
};

// The names of color()'s numbers, as the author's guide's table gives them.
constexpr NamedColour kColours[] = {
    {"reset", 0},           {"blue", 1},           {"green", 2},         {"cyan", 3},
    {"red", 4},             {"magenta", 5},        {"brown", 6},         {"grey", 7},
    {"gray", 7},            {"dark grey", 8},      {"dark gray", 8},     {"light blue", 9},
    {"light green", 10},    {"light cyan", 11},    {"light red", 12},    {"light magenta", 13},
    {"yellow", 14},         {"white", 15},         {"black on grey", 16}, {"black on gray", 16},
    {"red on grey", 17},    {"red on gray", 17},
};
constexpr int16_t kLastColour = 17;
constexpr size_t kLongestCode = 16;  // "{black on grey}" without its braces is 13

// The colour that the code after a "{" at `s` names, its length with the
// closing "}" in `length`; -1 when the brace starts no code.
int16_t colour_code(const char* s, size_t& length) {
    size_t n = 0;
    while (n <= kLongestCode && s[n] && s[n] != '}') ++n;
    if (n > kLongestCode || s[n] != '}') return -1;
    length = n + 1;
    const bool digits = n >= 1 && n <= 2 && s[0] >= '0' && s[0] <= '9' && (n == 1 || (s[1] >= '0' && s[1] <= '9'));
    if (digits) {
        const int v = n == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
        return v <= kLastColour ? static_cast<int16_t>(v) : -1;
    }
    for (const auto& c : kColours)
        if (std::strlen(c.name) == n && std::memcmp(c.name, s, n) == 0) return c.number;
    return -1;
}

enum class Length { none, hh, h, l, ll, j, z, t, L };

// One pass over the format: the first measures (and finds a conversion the
// kit does not take) so that nothing is sent for a format that fails, the
// second sends.
class Pass {
public:
    // `room` holds the longest conversion when it does not fit a piece on
    // the stack; only a sending pass needs it.
    Pass(bool sending, char* room) : big_(room), sending_(sending) {}

    // Text bytes formatted, or -1 when the format cannot be taken.
    long run(const char* format, va_list* args) {
        const char* text = format;
        const char* p = format;
        while (*p) {
            if (*p == '{') {
                if (p[1] == '{') {
                    out(text, static_cast<size_t>(p - text) + 1);
                    p += 2;
                    text = p;
                    continue;
                }
                size_t length = 0;
                const int16_t colour = colour_code(p + 1, length);
                if (colour >= 0) {
                    out(text, static_cast<size_t>(p - text));
                    if (sending_) color(colour);
                    p += 1 + length;
                    text = p;
                    continue;
                }
            } else if (*p == '%') {
                out(text, static_cast<size_t>(p - text));
                const char* end = conversion(p, args);
                if (!end) return -1;
                p = text = end;
                continue;
            }
            ++p;
        }
        out(text, static_cast<size_t>(p - text));
        return static_cast<long>(bytes_);
    }

    size_t longest() const { return longest_; }

private:
    // Literal text of the format, or what a conversion made: counted, and
    // sent as s_puts sends text, a NUL (a %c of 0) left out.
    void out(const char* s, size_t n) {
        bytes_ += n;
        if (!sending_ || n == 0) return;
        char piece[256];
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            if (s[i] == '\0') continue;
            piece[k++] = s[i];
            if (k == sizeof piece - 1) {
                piece[k] = '\0';
                s_puts(piece);
                k = 0;
            }
        }
        piece[k] = '\0';
        if (k) s_puts(piece);
    }

    template <class T>
    bool formatted(const char* spec, const int* stars, int star_count, T value) {
        const auto one = [&](char* buffer, size_t size) {
            switch (star_count) {
                case 0: return std::snprintf(buffer, size, spec, value);
                case 1: return std::snprintf(buffer, size, spec, stars[0], value);
                default: return std::snprintf(buffer, size, spec, stars[0], stars[1], value);
            }
        };
        char piece[256];
        const int n = one(piece, sizeof piece);
        if (n < 0) return false;
        const auto size = static_cast<size_t>(n);
        if (size > longest_) longest_ = size;
        if (!sending_) {
            bytes_ += size;
        } else if (size < sizeof piece) {
            out(piece, size);
        } else {
            one(big_, size + 1);
            out(big_, size);
        }
        return true;
    }

    // The conversion at `p` (its "%"): formatted and sent; answers where the
    // format goes on, or null for one the kit does not take: %n (it would
    // write through an argument), numbered arguments ("%1$d"), and anything
    // printf does not know.
    const char* conversion(const char* p, va_list* args) {
        const char* q = p + 1;
        if (*q == '%') {
            out("%", 1);
            return q + 1;
        }
        const char* digits = q;
        while (*digits >= '0' && *digits <= '9') ++digits;
        if (*digits == '$') return nullptr;
        while (*q && std::strchr("-+ #0'I", *q)) ++q;
        int stars[2] = {0, 0};
        int star_count = 0;
        if (*q == '*') {
            stars[star_count++] = va_arg(*args, int);
            ++q;
        } else {
            while (*q >= '0' && *q <= '9') ++q;
        }
        if (*q == '.') {
            ++q;
            if (*q == '*') {
                stars[star_count++] = va_arg(*args, int);
                ++q;
            } else {
                while (*q >= '0' && *q <= '9') ++q;
            }
        }
        Length length = Length::none;
        if (q[0] == 'h' && q[1] == 'h') {
            length = Length::hh;
            q += 2;
        } else if (q[0] == 'l' && q[1] == 'l') {
            length = Length::ll;
            q += 2;
        } else if (*q && std::strchr("hlqjztL", *q)) {
            const char l = *q++;
            length = l == 'h' ? Length::h : l == 'l' ? Length::l : l == 'q' ? Length::ll : l == 'j' ? Length::j
                     : l == 'z' ? Length::z : l == 't' ? Length::t : Length::L;
        }
        const char kind = *q;
        if (!kind) return nullptr;
        const size_t spec_length = static_cast<size_t>(q + 1 - p);
        char spec[40];
        if (spec_length >= sizeof spec) return nullptr;
        std::memcpy(spec, p, spec_length);
        spec[spec_length] = '\0';
        bool ok = false;
        switch (kind) {
            case 'd':
            case 'i':
                switch (length) {
                    case Length::l: ok = formatted(spec, stars, star_count, va_arg(*args, long)); break;
                    case Length::ll: ok = formatted(spec, stars, star_count, va_arg(*args, long long)); break;
                    case Length::j: ok = formatted(spec, stars, star_count, va_arg(*args, intmax_t)); break;
                    case Length::z:
                        ok = formatted(spec, stars, star_count, va_arg(*args, std::make_signed_t<size_t>));
                        break;
                    case Length::t: ok = formatted(spec, stars, star_count, va_arg(*args, ptrdiff_t)); break;
                    case Length::L: break;
                    default: ok = formatted(spec, stars, star_count, va_arg(*args, int)); break;
                }
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                switch (length) {
                    case Length::l: ok = formatted(spec, stars, star_count, va_arg(*args, unsigned long)); break;
                    case Length::ll:
                        ok = formatted(spec, stars, star_count, va_arg(*args, unsigned long long));
                        break;
                    case Length::j: ok = formatted(spec, stars, star_count, va_arg(*args, uintmax_t)); break;
                    case Length::z: ok = formatted(spec, stars, star_count, va_arg(*args, size_t)); break;
                    case Length::t:
                        ok = formatted(spec, stars, star_count, va_arg(*args, std::make_unsigned_t<ptrdiff_t>));
                        break;
                    case Length::L: break;
                    default: ok = formatted(spec, stars, star_count, va_arg(*args, unsigned)); break;
                }
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (length == Length::L)
                    ok = formatted(spec, stars, star_count, va_arg(*args, long double));
                else if (length == Length::none || length == Length::l)
                    ok = formatted(spec, stars, star_count, va_arg(*args, double));
                break;
            case 'c':
                if (length == Length::l)
                    ok = formatted(spec, stars, star_count, va_arg(*args, wint_t));
                else if (length == Length::none)
                    ok = formatted(spec, stars, star_count, va_arg(*args, int));
                break;
            case 's':
                if (length == Length::l)
                    ok = formatted(spec, stars, star_count, va_arg(*args, const wchar_t*));
                else if (length == Length::none)
                    ok = formatted(spec, stars, star_count, va_arg(*args, const char*));
                break;
            case 'p':
                if (length == Length::none) ok = formatted(spec, stars, star_count, va_arg(*args, void*));
                break;
            case 'm':
                // The C library's words for errno; it takes no argument, the
                // 0 given is left alone.
                if (length == Length::none) ok = formatted(spec, stars, star_count, 0);
                break;
            default: break;
        }
        return ok ? q + 1 : nullptr;
    }

    char* big_;
    bool sending_;
    size_t bytes_ = 0;
    size_t longest_ = 0;
};

}  // namespace

int dk_vprintf(const char* format, va_list args) {
    if (!format) return -1;
    va_list measure;
    va_copy(measure, args);
    Pass first(false, nullptr);
    const long n = first.run(format, &measure);
    va_end(measure);
    if (n < 0 || n > INT32_MAX) return -1;
    // Most conversions fit a piece on the stack; a longer one is made in
    // memory taken for it before anything is sent, so that a refusal
    // leaves the caller's screen as it was.
    char* room = nullptr;
    if (first.longest() >= 256) {
        room = static_cast<char*>(pc::dos_alloc(static_cast<uint32_t>(first.longest() + 1)));
        if (!room) return -1;
    }
    Pass second(true, room);
    va_list sending;
    va_copy(sending, args);
    second.run(format, &sending);
    va_end(sending);
    if (room) pc::dos_free(room);
    return static_cast<int>(n);
}

int dk_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = dk_vprintf(format, args);
    va_end(args);
    return n;
}
