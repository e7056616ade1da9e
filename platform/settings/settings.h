// The machine's settings, DOORKIT_NAME in the environment or --name=VALUE on
// the command line: their names, the values each takes, and the help text
// that lists them.
#pragma once

#include <string>
#include <vector>

namespace pc::settings {

struct Setting {
    const char* name;   // without the DOORKIT_ prefix, upper case
    const char* value;  // what the value looks like, for the help text
    const char* help;
    // What is wrong with a non-empty value, or empty text when it is good.
    std::string (*problem)(const std::string& value);
};

const std::vector<Setting>& all();
// The setting of that name (without the prefix), or null.
const Setting* find(const std::string& name);
// "--name=VALUE" option text for a setting: lower case, underscores as dashes.
std::string option_name(const Setting& s);

// The value of DOORKIT_<name> in the environment, empty when unset. A value
// the setting does not take ends the process with a message on standard
// error and exit code 1.
std::string from_environment(const char* name);

// Power-on: no command line taken (take_options, pc_host.h), so that none
// names a drop file or a socket. What it set in the environment stays.
void forget_command_line();

}  // namespace pc::settings
