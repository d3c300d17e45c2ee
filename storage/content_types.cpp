/*
 * Maps a file name to a content type by a binary search in a table fixed at compile time. The name
 * is cut down to its extension, lowered to match the table's spelling, and looked up; a miss falls
 * back to the default type. No state changes, so calls need no order or locking.
 */
#include "storage/content_types.h"

#include "s3/upload_headers.h"
#include "storage/text.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Sorted by extension, lower case.
constexpr auto kTypes = std::to_array<Row>({
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"avi", "video/x-msvideo"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"json", "application/json"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/x-m4v"},
    {"md", "text/markdown"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ogg", "audio/ogg"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"rar", "application/vnd.rar"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"},
    {"xz", "application/x-xz"},
    {"zip", "application/zip"},
});

// Pairs compare by extension first, so a new row put in the wrong place stops the build instead of
// making lower_bound miss entries.
static_assert(std::is_sorted(kTypes.begin(), kTypes.end()), "kTypes must stay sorted for the search");

// The result is a view into fileName and lives no longer than it. Cutting at the slash first keeps
// a dot in a folder name out: "v1.2/readme" has no extension. "a.tar.gz" gives "gz", and "name."
// gives an empty one.
std::string_view extensionOf(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

std::string_view contentTypeForFileName(std::string_view fileName) {
    const std::string extension = lowerAscii(extensionOf(fileName));
    const auto found = std::lower_bound(kTypes.begin(), kTypes.end(), extension,
                                        [](const Row& row, const std::string& wanted) { return row.first < wanted; });
    // lower_bound finds the first row that is not smaller, which need not be a match: "jpe" lands
    // on "jpeg", and an empty extension on "7z". Hence the comparison, after the check for the end
    // that an extension such as "zzz" reaches.
    if (found != kTypes.end() && found->first == extension) return found->second;
    return s3::kDefaultContentType;
}
