#include "storage/local_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

namespace {

// The names of a relative path; nullopt when one of them is "", "." or "..".
std::optional<std::vector<std::string_view>> namesOf(std::string_view relative) {
    std::vector<std::string_view> names;
    if (relative.empty()) return names;
    for (size_t start = 0;;) {
        const size_t slash = relative.find('/', start);
        const std::string_view name = relative.substr(start, slash - start);
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        names.push_back(name);
        if (slash == std::string_view::npos) return names;
        start = slash + 1;
    }
}

std::string joined(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

OpenedBeneath failedAt(std::string_view path, int error) { return {UniqueFd(), error, std::string(path)}; }

// Opens each name in turn from the one before it: the last one with
// `lastFlags`, the others as folders; each made first when `create`.
OpenedBeneath openBeneath(int root, std::string_view relative, bool create, int lastFlags) {
    const auto names = namesOf(relative);
    if (!names) return failedAt(relative, EINVAL);
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!current) return failedAt("", errno);
    std::string reached;
    for (size_t i = 0; i < names->size(); ++i) {
        const std::string name((*names)[i]);
        reached = joined(reached, name);
        const bool last = i + 1 == names->size();
        if (create && ::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return failedAt(reached, errno);
        }
        UniqueFd next(::openat(current.get(), name.c_str(),
                               (last ? lastFlags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return failedAt(reached, errno);
        current = std::move(next);
    }
    return {std::move(current), 0, {}};
}

void listOneFolder(int root, const std::string& folder, FolderListing& listing, std::deque<std::string>& folders) {
    OpenedBeneath opened = openFolderBeneath(root, folder, false);
    DIR* directory = opened.fd ? ::fdopendir(opened.fd.get()) : nullptr;
    if (directory == nullptr) {
        const std::string reason = opened.fd ? std::strerror(errno) : beneathFailure(root, opened);
        const std::string shown = folder.empty() ? folder : folder + "/";
        listing.passedOver.push_back({shown, "The folder could not be read: " + reason, true});
        return;
    }
    opened.fd.release();  // the DIR owns it now
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        struct stat info {};
        if (::fstatat(::dirfd(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            listing.passedOver.push_back({path, std::string("It could not be read: ") + std::strerror(errno), true});
        } else if (S_ISDIR(info.st_mode)) {
            folders.push_back(path);
        } else if (S_ISREG(info.st_mode)) {
            listing.files.push_back({path, static_cast<int64_t>(info.st_size)});
        } else if (S_ISLNK(info.st_mode)) {
            listing.passedOver.push_back({path, "A symbolic link, which is not followed."});
        } else {
            listing.passedOver.push_back({path, "Not a regular file (a device, FIFO or socket)."});
        }
    }
    ::closedir(directory);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void UniqueFd::reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

OpenedBeneath openFolderBeneath(int root, std::string_view relative, bool create) {
    return openBeneath(root, relative, create, O_RDONLY | O_DIRECTORY);
}

OpenedBeneath openFileBeneath(int root, std::string_view relative) {
    if (relative.empty()) return failedAt(relative, EINVAL);
    return openBeneath(root, relative, false, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

std::string beneathFailure(int root, const OpenedBeneath& opened) {
    const std::string& at = opened.failedAt;
    struct stat info {};
    const bool isLink = !at.empty() && ::fstatat(root, at.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(info.st_mode);
    if (opened.error == ELOOP || (opened.error == ENOTDIR && isLink)) {
        return at + " is a symbolic link, which is not followed.";
    }
    if (opened.error == ENOTDIR) return at + " is a file, not a folder.";
    if (opened.error == EINVAL) return "The path " + at + " holds an empty name, \".\" or \"..\".";
    return (at.empty() ? std::string() : at + ": ") + std::strerror(opened.error);
}

FolderListing listFolder(int root, const std::atomic<bool>* cancel) {
    FolderListing listing;
    std::deque<std::string> folders{""};
    while (!folders.empty() && !(cancel && cancel->load())) {
        const std::string folder = std::move(folders.front());
        folders.pop_front();
        listOneFolder(root, folder, listing, folders);
    }
    return listing;
}
