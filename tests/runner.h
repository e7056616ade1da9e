// The scenario runner: one door scenario in a fresh child process on the
// simulated machine, and what a user could see afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/boot.h"
#include "platform/pc.h"

namespace scenario {

struct Scenario {
    Scenario() { machine.simulated = true; machine.log_ports = true; }
    pc::MachineConfig machine;                  // the simulated PC and its line
    pc::Script script;                          // run(): keys and the simulated caller, at their times
    std::map<std::string, std::string> files;   // created in the child's working directory
    std::function<void()> body;                 // run(): runs in the child on the machine
    std::string program;                        // run_binary(): the program; empty: pelmorax
    std::vector<std::string> args;              // run_binary(): arguments to the program
    std::map<std::string, std::string> env;     // run_binary(): extra environment
    int stdin_fd = -1, stdout_fd = -1;          // the child's standard streams; -1: /dev/null and the log
    bool controlling_tty = false;               // stdin_fd, a terminal, is the child's controlling terminal
    std::vector<int> handed_fds;                // kept open in the child, closed in the parent once it has forked
    std::vector<int> pending_signals;           // run_binary(): already there, held, when the program starts
    // The child's exit code that run() and run_binary() require (128 + signal
    // for a death by one): a child that ends otherwise fails the test.
    int expected_exit = 0;
};

// A check() in the child that did not hold.
struct Failure {
    std::string file;
    int line = 0;
    std::string what, actual, expected;
};

struct Observed {
    int exit_code = -1;  // 128 + signal when the child died of one
    std::vector<std::string> rows;  // 25 rows of 80 screen characters
    std::vector<uint8_t> attrs;     // 25 x 80 attributes
    int cursor_row = 0, cursor_col = 0, bells = 0;
    std::string caller;             // every byte sent to the caller
    std::vector<uint64_t> caller_times;  // simulated line: machine ns at which the caller took each byte
    std::vector<pc::PortAccess> ports;
    std::map<std::string, std::string> files;    // working directory afterwards
    std::map<std::string, std::string> reports;  // what the body reported
    std::vector<Failure> failures;  // checks in the child that did not hold, already reported
    std::string log;                // the child's standard output and error

    std::string row(int r) const;   // trailing blanks removed
    std::string screen_text() const;  // all rows, trailing blanks and empty rows removed
    uint8_t attr(int r, int c) const { return attrs.at(static_cast<size_t>(r * 80 + c)); }
    long number(const std::string& key) const;
};

// Runs `s.body` in a fresh child on the machine `s.machine`; the child ends
// when the body calls exit_process, or with exit code 0 when it returns.
// Every check() in the child that did not hold is reported as a test
// failure at the line of the check; an exit code other than
// `s.expected_exit` as one at the line of the call.
Observed run(const Scenario& s, std::source_location where = std::source_location::current());
// Runs `first` and then `s` in one fresh child, each on a machine of its
// own: `first.body` (which returns) in a working directory of its own with
// `first.files`, then the kit's and the platform's power-on resets, then
// `s` as run() runs it, whose observation this is.
Observed run_in_turn(const Scenario& first, const Scenario& s,
                     std::source_location where = std::source_location::current());
// Runs the real program binary on the simulated clock; its exit code is
// checked as run() checks it.
Observed run_binary(const Scenario& s, std::source_location where = std::source_location::current());

// From inside a body: hand a value back to the test, for what the test needs
// afterwards (whether to skip, a whole record to compare with a table);
// check() compares a value where it arises.
void report(const std::string& key, const std::string& value);
void report(const std::string& key, long value);

// The bytes of a file, empty when it cannot be read.
std::string file_text(const std::string& path);

namespace detail {

// Integers compared by value whatever their types; characters and truth
// values are not numbers here.
template <class T>
constexpr bool is_number = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                           !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                           !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

// Text of any kind, C strings included, compared as text rather than as
// pointers.
template <class T>
constexpr bool is_text = std::is_convertible_v<const T&, std::string_view>;

template <class T>
std::string shown(const T& v) {
    if constexpr (is_text<T>) {
        return testing::PrintToString(std::string(std::string_view(v)));
    } else if constexpr (is_number<T>) {
        // Register values read best in hex as well.
        std::string s = std::to_string(v);
        if (v > 9) {
            char hex[24];
            std::snprintf(hex, sizeof hex, " (0x%llX)", static_cast<unsigned long long>(v));
            s += hex;
        }
        return s;
    } else {
        return testing::PrintToString(v);
    }
}

template <class A, class E>
bool same(const A& a, const E& e) {
    if constexpr (is_number<A> && is_number<E>)
        return std::cmp_equal(a, e);
    else if constexpr (is_text<A> && is_text<E>)
        return std::string_view(a) == std::string_view(e);
    else
        return a == e;
}

void record_failure(const std::string& what, const std::string& actual, const std::string& expected,
                    const std::source_location& where);
std::string failure_text(const std::string& what, const std::string& actual, const std::string& expected);

}  // namespace detail

// From inside a body (or an exit hook): `actual` should equal `expected`.
// A failure is carried back to the test with `what`, both values and the
// line of the check; the body goes on.
template <class A, class E>
void check(const std::string& what, const A& actual, const E& expected,
           std::source_location where = std::source_location::current()) {
    if (!detail::same(actual, expected))
        detail::record_failure(what, detail::shown(actual), detail::shown(expected), where);
}

// From inside a body: `low` <= `actual` <= `high`.
template <class A, class B>
void check_between(const std::string& what, const A& actual, const B& low, const B& high,
                   std::source_location where = std::source_location::current()) {
    if (std::cmp_less(actual, low) || std::cmp_greater(actual, high))
        detail::record_failure(what, detail::shown(actual),
                               "between " + detail::shown(low) + " and " + detail::shown(high), where);
}

}  // namespace scenario
