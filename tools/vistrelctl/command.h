// vistrelctl: each area adds its commands in a file cmd_<area>.cpp of this folder with
//   VISTREL_CTL_COMMAND(name, "usage text", function)
// where function is int(int argc, char** argv), argv[0] being the command name.
// Results go to stdout, errors to stderr; exit status 0 on success, 1 on a failure the command
// reports, 2 on bad usage.
#pragma once

#include <string>
#include <vector>

namespace vistrelctl {

using CommandFn = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    const char* usage;
    CommandFn run;
};

std::vector<Command>& Commands();

struct Registrar {
    Registrar(const char* name, const char* usage, CommandFn fn) { Commands().push_back({name, usage, fn}); }
};

// The long description of a command and the long options it takes (blank-separated).
struct CommandHelp {
    const char* name;
    const char* options;
    const char* text;
};
const CommandHelp* FindHelp(const char* name);
// True when the command takes the "--option"; any option for a command without a help entry.
bool TakesOption(const CommandHelp* help, const char* option);

// Parses a number in decimal or 0x hexadecimal; false when the text is not a whole number.
bool ParseNumber(const std::string& text, long long& out);

} // namespace vistrelctl

#define VISTREL_CTL_CONCAT2(a, b) a##b
#define VISTREL_CTL_CONCAT(a, b) VISTREL_CTL_CONCAT2(a, b)
#define VISTREL_CTL_COMMAND(name, usage, fn)                                                                 \
    static ::vistrelctl::Registrar VISTREL_CTL_CONCAT(vistrelCtlRegistrar_, __LINE__)(name, usage, fn)
