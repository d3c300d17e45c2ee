// fmhost's command line:
//   fmhost [--plugin PATH] [--ext-version N] [--json] [--temporary-folder DIR]
//          [--documents-folder DIR] COMMAND ...
// COMMAND is functions, steps, eval EXPR..., run FILE|-, run --sessions
// FILE... or repl. The folders are what Get(TemporaryPath) (DIR/S<session>/)
// and Get(DocumentsPath) answer; without them, folders made for the run and
// removed after it.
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
    std::string temporaryFolder;  // empty: the host's default
    std::string documentsFolder;  // empty: the host's default
    std::string command;
    bool sessions = false;  // run --sessions: each file in a session of its own
    std::vector<std::string> arguments;
};

// Nothing, with `error` set, when the command line is not one of the above.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

inline constexpr const char* kUsage =
    "usage: fmhost [--plugin PATH] [--ext-version N] [--json] [--temporary-folder DIR]\n"
    "              [--documents-folder DIR] COMMAND ...\n"
    "commands: functions | steps | eval EXPR... | run FILE|- | run --sessions FILE... | repl\n";

}  // namespace fmhost
