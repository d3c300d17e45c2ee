/*
 * Maps between local relative paths and object keys. Uploads join a prefix and a path into a key,
 * and downloads cut the prefix off again and accept only names that stay beneath the folder.
 */
#include "storage/folder_keys.h"

#include "storage/json_text.h"
#include "storage/sv_funcs.h"

namespace {

KeyPlace refused(std::string reason) { return {KeyPlace::Kind::kRefused, {}, std::move(reason)}; }

// Why the names of a relative path cannot stand as they are; empty when they can.
std::string namesProblem(std::string_view path) {
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        // For the last name slash is npos, and substr cuts the oversized length at the end of the
        // path.
        const std::string_view name = path.substr(start, slash - start);
        if (name.empty()) return "The key holds an empty name (\"//\"), which no path keeps.";
        if (name == "." || name == "..") {
            return "The key holds a \".\" or \"..\" name, which would write elsewhere than its names say.";
        }
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

}  // namespace

// The closing slash keeps "docs" from also matching "docs2/a.pdf". An empty prefix stays empty and
// covers the whole bucket.
std::string folderPrefix(std::string_view prefix) {
    std::string built(prefix);
    if (!built.empty() && !built.ends_with('/')) built += '/';
    return built;
}

FileKey keyOfFile(std::string_view prefix, std::string_view relativePath) {
    if (!isValidUtf8(relativePath)) return {{}, "The file's name is not UTF-8, which S3 keys must be."};
    std::string key = std::string(prefix) + std::string(relativePath);
    if (key.size() > SvFuncs::kMaxKeyBytes) {
        return {{}, "The object key is longer than S3 allows (" + std::to_string(SvFuncs::kMaxKeyBytes) +
                        " bytes of UTF-8)."};
    }
    return {std::move(key), {}};
}

// Expects a key listed under this prefix, since the prefix is cut by length and not compared. With
// "docs/", the key "docs/a/b.pdf" gives the file "a/b.pdf", and "docs/" itself is a marker.
KeyPlace placeOfKey(std::string_view key, std::string_view prefix) {
    std::string_view rest = key.substr(std::min(prefix.size(), key.size()));
    if (rest.starts_with('/')) return refused("The key names an absolute path (a \"/\" after the prefix).");
    const bool marker = rest.empty() || rest.ends_with('/');
    // Only one slash is dropped, so "a//" still holds an empty name and is refused.
    if (marker) rest.remove_suffix(rest.empty() ? 0 : 1);
    if (!rest.empty()) {
        if (std::string problem = namesProblem(rest); !problem.empty()) return refused(std::move(problem));
    }
    if (marker) return {KeyPlace::Kind::kFolderMarker, {}, "A folder marker (a key ending in \"/\"), not a file."};
    return {KeyPlace::Kind::kFile, std::string(rest), {}};
}
