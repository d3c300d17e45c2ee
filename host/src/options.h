// fmhost's command line:
//   fmhost [--plugin PATH] [--ext-version N] [--json] COMMAND ...
// COMMAND is functions, steps, eval EXPR..., run FILE|-, run --sessions
// FILE... or repl.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fmhost {

struct Options {
    std::string plugin;  // default: Stratovane.fmx beside fmhost itself
    int16_t extensionVersion = 62;
    bool json = false;
    std::string command;
    bool sessions = false;  // run --sessions: each file in a session of its own
    std::vector<std::string> arguments;
};

// Nothing, with `error` set, when the command line is not one of the above.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

inline constexpr const char* kUsage =
    "usage: fmhost [--plugin PATH] [--ext-version N] [--json] COMMAND ...\n"
    "commands: functions | steps | eval EXPR... | run FILE|- | run --sessions FILE... | repl\n";

}  // namespace fmhost
