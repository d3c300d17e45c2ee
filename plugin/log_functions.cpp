#include "plugin/log_functions.h"

#include "logging/home_directory.h"
#include "logging/plugin_logger.h"
#include "plugin/globals.h"
#include "plugin/results.h"
#include "storage/sv_funcs.h"

#include <cctype>

namespace {

constexpr const char* kProductName = "SKYLOFT";
constexpr const char* kBuiltInLogPath = "~/Desktop/KVORA/SKYLOFT/LogFile.txt";

}  // namespace

bool LogSwitchValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char first = text[i];
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' ||
           (first >= '1' && first <= '9');
}

// The second parameter is accepted for the prototype's sake and not read:
// the log always goes to the built-in location.
void FollowLogWalk(const PluginLogger& logger, SvFuncs& engine) {
    if (std::optional<std::string> folder = logger.reachedFolder()) {
        engine.setCurrentFolder(std::move(*folder));
    }
}

std::string STVN_LogSet(const Call& call) {
    const bool on = LogSwitchValue(*call.text(0));
    // The logger switched off still walks to write its ended line.
    const std::shared_ptr<PluginLogger> before = CurrentLogger();
    SwitchLogging(on, [] {
        return std::make_shared<PluginLogger>(kProductName, ExpandHomePath(kBuiltInLogPath));
    });
    const std::shared_ptr<PluginLogger> after = CurrentLogger();
    if (after != before) FollowLogWalk(after ? *after : *before, call.engine);
    return kSuccessResult;
}

std::string STVN_LogClear(const Call& call) {
    const std::shared_ptr<PluginLogger> logger = CurrentLogger();
    if (!logger) return kErrorResult;
    logger->ClearLog();
    FollowLogWalk(*logger, call.engine);
    return kSuccessResult;
}

std::string STVN_Debug(const Call&) { return kSuccessResult; }
