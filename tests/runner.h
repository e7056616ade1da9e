// The scenario runner: one door scenario in a fresh child process on the
// simulated machine, and what a user could see afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace scenario {

struct Scenario {
    Scenario() { machine.simulated = true; machine.log_ports = true; }
    pc::MachineConfig machine;                  // the simulated PC, its scripts and its line
    std::map<std::string, std::string> files;   // created in the child's working directory
    std::function<void()> body;                 // run(): runs in the child on the machine
    std::vector<std::string> args;              // run_binary(): arguments to the program
    std::map<std::string, std::string> env;     // run_binary(): extra environment
    int stdin_fd = -1, stdout_fd = -1;          // run_binary(): the child's standard streams
};

struct Observed {
    int exit_code = -1;  // 128 + signal when the child died of one
    std::vector<std::string> rows;  // 25 rows of 80 screen characters
    std::vector<uint8_t> attrs;     // 25 x 80 attributes
    int cursor_row = 0, cursor_col = 0, bells = 0;
    std::string caller;             // every byte sent to the caller
    std::vector<pc::PortAccess> ports;
    std::map<std::string, std::string> files;    // working directory afterwards
    std::map<std::string, std::string> reports;  // what the body reported
    std::string log;                // the child's standard output and error

    std::string row(int r) const;   // trailing blanks removed
    std::string screen_text() const;  // all rows, trailing blanks and empty rows removed
    uint8_t attr(int r, int c) const { return attrs.at(static_cast<size_t>(r * 80 + c)); }
    long number(const std::string& key) const;
};

// Runs `s.body` in a fresh child on the machine `s.machine`; the child ends
// when the body calls exit_process, or with exit code 0 when it returns.
Observed run(const Scenario& s);
// Runs the real program binary on the simulated clock.
Observed run_binary(const Scenario& s);

// From inside a body: hand a value back to the test.
void report(const std::string& key, const std::string& value);
void report(const std::string& key, long value);

}  // namespace scenario
