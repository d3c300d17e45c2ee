// FileMaker's path rules on a Linux host, for a POSIX path.
#include "fmx/host.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace fmx::host {
namespace {

// The part before the first ":" when it is one of FileMaker's prefixes.
std::optional<std::string> prefixOf(const std::string& path) {
    static const std::regex kPrefix("(file|image|movie)(mac|win|linux)?|fmnet", std::regex::icase);
    std::size_t colon = path.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string prefix = path.substr(0, colon);
    if (!std::regex_match(prefix, kPrefix)) return std::nullopt;
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return prefix;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "/C:/..." or "/C:" names a Windows drive; "//server/..." a Windows share.
bool isWindowsOnly(const std::string& rest) {
    if (rest.rfind("//", 0) == 0) return true;
    return rest.size() >= 3 && rest[0] == '/' && isAsciiLetter(rest[1]) && rest[2] == ':' &&
           (rest.size() == 3 || rest[3] == '/');
}

}  // namespace

bool hasFileMakerPrefix(const std::string& path) { return prefixOf(path).has_value(); }

PathConversion convertFromFileMakerPath(const std::string& fileMakerPath) {
    std::optional<std::string> prefix = prefixOf(fileMakerPath);
    if (prefix == "fmnet") return {kErrorUnavailable, {}};
    std::string rest = prefix ? fileMakerPath.substr(prefix->size() + 1) : fileMakerPath;
    if (rest.empty() || rest.find('\0') != std::string::npos) return {kErrorInvalid, {}};
    if (isWindowsOnly(rest)) return {kErrorUnavailable, {}};
    if (rest.front() == '/') return {kErrorNone, rest};
    std::string documents = documentsFolder();
    if (documents.empty()) return {kErrorUnavailable, {}};
    return {kErrorNone, documents + rest};
}

}  // namespace fmx::host
