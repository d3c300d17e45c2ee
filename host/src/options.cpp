#include "options.h"

#include <unistd.h>

#include <charconv>
#include <climits>

namespace fmhost {
namespace {

std::string besideThisProgram(const std::string& name) {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return name;
    std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + name;
}

std::optional<int16_t> parseVersion(const std::string& text) {
    int value = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || value < INT16_MIN ||
        value > INT16_MAX)
        return std::nullopt;
    return static_cast<int16_t>(value);
}

// How many arguments each command takes: exactly, or at least (eval).
bool argumentsFit(const std::string& command, std::size_t count) {
    if (command == "functions" || command == "steps" || command == "repl") return count == 0;
    if (command == "run") return count == 1;
    if (command == "eval") return count >= 1;
    return false;
}

// Where an option that takes a path keeps it; null for any other option.
std::string* pathOption(Options& options, const std::string& option) {
    if (option == "--plugin") return &options.plugin;
    if (option == "--temporary-folder") return &options.temporaryFolder;
    if (option == "--documents-folder") return &options.documentsFolder;
    return nullptr;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options options;
    int i = 1;
    for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; ++i) {
        std::string option = argv[i];
        if (option == "--json") {
            options.json = true;
        } else if (std::string* path = pathOption(options, option); path && i + 1 < argc) {
            *path = argv[++i];
        } else if (option == "--ext-version" && i + 1 < argc) {
            std::string value = argv[++i];
            auto version = parseVersion(value);
            if (!version) {
                error = "--ext-version takes a number from -32768 to 32767, not \"" + value + "\"";
                return std::nullopt;
            }
            options.extensionVersion = *version;
        } else {
            error = "unknown option or missing value: " + option;
            return std::nullopt;
        }
    }
    if (i == argc) {
        error = "no command given";
        return std::nullopt;
    }
    options.command = argv[i++];
    if (options.command == "run" && i < argc && std::string(argv[i]) == "--sessions") {
        options.sessions = true;
        ++i;
    }
    options.arguments.assign(argv + i, argv + argc);
    const bool fits = options.sessions ? !options.arguments.empty()
                                       : argumentsFit(options.command, options.arguments.size());
    if (!fits) {
        error = "wrong command or arguments: " + options.command;
        return std::nullopt;
    }
    if (options.plugin.empty()) options.plugin = besideThisProgram("Stratovane.fmx");
    return options;
}

}  // namespace fmhost
