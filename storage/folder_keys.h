// How the files of a local folder and the keys under a prefix map onto each
// other: a file's relative path ("sub/a.pdf", names split by "/") is the
// rest of its key after the prefix.
//
// folderPrefix gives the prefix as keys are built from it: the empty text
// for the whole bucket, else the prefix with a "/" at its end ("exports"
// and "exports/" both mean the folder "exports/").
//
// keyOfFile gives a file's key, or why it cannot have one: a key must be
// UTF-8 and no longer than S3 allows (SvFuncs::kMaxKeyBytes).
//
// placeOfKey tells what a listed key becomes in the folder: a file at a
// relative path, a folder marker (a key ending in "/", such as consoles make
// for empty folders), which is no file, or a refusal: a key that names an
// absolute path, holds an empty name ("a//b") or a "." or ".." name would be
// written somewhere other than the folder its names say, so it is never
// written at all. Pure functions.
#pragma once

#include <string>
#include <string_view>

std::string folderPrefix(std::string_view prefix);

struct FileKey {
    std::string key;      // when `refusal` is empty
    std::string refusal;  // why the file gets no key
};

FileKey keyOfFile(std::string_view prefix, std::string_view relativePath);

struct KeyPlace {
    enum class Kind { kFile, kFolderMarker, kRefused };
    Kind kind = Kind::kRefused;
    std::string path;    // kFile: the relative path
    std::string reason;  // kFolderMarker, kRefused: why no file is written
};

// `key` begins with `prefix` (a folderPrefix), as the listing of the prefix gives it.
KeyPlace placeOfKey(std::string_view key, std::string_view prefix);
