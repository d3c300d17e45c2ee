#include "storage/paths.h"

#include "logging/home_directory.h"

#include <filesystem>
#include <system_error>

std::string_view platformVolumeRoot() {
#if defined(__APPLE__)
    return "/Volumes";
#else
    return "";
#endif
}

namespace {

bool isHomePath(const std::string& path) { return path == "~" || path.starts_with("~/"); }

}  // namespace

std::string applyVolumeRule(const std::string& path, std::string_view volumeRoot) {
    if (isHomePath(path)) return HomeDirectory() + path.substr(1);
    const std::string root(volumeRoot);
    // The volume test is a substring test: "/Data/Volumes/x" already names a volume.
    if (!root.empty() && path.find(root + "/") != std::string::npos) return path;
    return path.starts_with("/") ? root + path : root + "/" + path;
}

std::string resolveAgainst(const std::string& path, const std::string& folder) {
    if (path.starts_with("/") || folder.empty()) return path;
    return folder.ends_with('/') ? folder + path : folder + "/" + path;
}

std::optional<std::string> existingPath(const std::string& path, const std::string& folder, struct stat& info) {
    for (std::string candidate : {resolveAgainst(path, folder), applyVolumeRule(path, platformVolumeRoot())}) {
        if (::stat(candidate.c_str(), &info) == 0) return candidate;
    }
    return std::nullopt;
}

std::string workingDirectory() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string("/") : here.string();
}
