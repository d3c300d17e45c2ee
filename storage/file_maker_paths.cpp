/*
 * Tells FileMaker paths from plain ones by the text before the first colon and turns them into
 * local paths. localPath passes plain text through, refuses the forms of other platforms, and
 * hands the rest to the caller's converter.
 */
#include "storage/file_maker_paths.h"

#include "storage/text.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 3> kKinds = {"file", "image", "movie"};
// The empty entry stands for the plain form, such as "file:" without a platform.
constexpr std::array<std::string_view, 4> kPlatforms = {"", "linux", "mac", "win"};

// The platform part this build's host converts: its own and the plain form.
bool isThisPlatform(std::string_view platform) {
#if defined(__APPLE__)
    return platform.empty() || platform == "mac";
#else
    return platform.empty() || platform == "linux";
#endif
}

// Expects the lower-cased prefix: "imagewin" gives "win", "file" gives an empty part. The view
// points into the argument, which must outlive it.
std::string_view platformOf(std::string_view prefix) {
    for (std::string_view kind : kKinds) {
        if (prefix.starts_with(kind)) return prefix.substr(kind.size());
    }
    return {};
}

std::string describePlatform(std::string_view platform) {
    return platform == "mac" ? "FileMaker on macOS" : "FileMaker on Windows";
}

}  // namespace

std::optional<std::string> fileMakerPrefix(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // The whole text before the colon must match, so "FileMac:/a" is recognised while
    // "/tmp/file:a" stays a plain path.
    const std::string prefix = lowerAscii(text.substr(0, colon));
    for (std::string_view kind : kKinds) {
        for (std::string_view platform : kPlatforms) {
            if (prefix == std::string(kind) + std::string(platform)) return prefix;
        }
    }
    return std::nullopt;
}

LocalPath localPath(const std::string& given, const FileMakerPathConverter& convert) {
    const std::optional<std::string> prefix = fileMakerPrefix(given);
    if (!prefix) return {given, {}};
    const std::string_view platform = platformOf(*prefix);
    // Tested before the converter, so a foreign path gets this message even on a host that cannot
    // convert.
    if (!isThisPlatform(platform)) {
        return {{}, "The path is one of " + describePlatform(platform) + " (" + *prefix +
                        ":); on this server give a filelinux: or file: path, or a plain path."};
    }
    if (!convert) {
        return {{}, "This host cannot convert FileMaker paths (" + *prefix +
                        ":); give a plain path, or use FileMaker 19 or later."};
    }
    std::optional<std::string> converted = convert(given);
    if (!converted || converted->empty()) {
        return {{}, "The host could not convert the FileMaker path (" + *prefix + ":) to a file path."};
    }
    return {std::move(*converted), {}};
}
