// Prompts that show the default answer: the question in yellow, the
// default in light green, then one line read into cmdline.
#include "kit/doorkit.h"

namespace {

constexpr int16_t kQuestionColor = 14;
constexpr int16_t kDefaultColor = 10;
constexpr char kEnterNone[] = "(Enter=none? ";

}  // namespace

void prompt_def(const char* first, const char* second) {
    const int16_t saved = get_text_attr();
    color(kQuestionColor);
    s_puts(first);
    color(kDefaultColor);
    s_puts(second);
    color(saved);
}

void get_def(const char* first, const char* second) {
    prompt_def(first, second);
    get_cmdline();
}

void get_defn(const char* first, const char* second) {
    prompt_def(first, second);
    s_puts(kEnterNone);
    get_cmdline();
}

void get_defen(const char* first) {
    prompt_def(first, kEnterNone);
    get_cmdline();
}

void get_defyn(const char* first, int16_t default_yes) {
    prompt_def(first, default_yes ? "Enter=yes " : "Enter=no ");
    get_cmdline();
}
