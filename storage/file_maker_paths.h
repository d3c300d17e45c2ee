// File paths as FileMaker scripts pass them.
//
// FileMaker gives paths in its own form: "filelinux:/tmp/S10/a.pdf" from
// Get ( TemporaryPath ), "file:/..." and the image: and movie: forms of the
// same. On Linux those are converted by the host's own rules, through a
// converter the caller supplies (the plug-in asks the host); the forms of the
// other platforms ("filemac:", "filewin:", "imagewin:" ...) cannot name a
// file here and are refused, saying so. Any other text is a plain path and
// is taken as it is (the rules of paths.h apply to it afterwards).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The host's conversion of a FileMaker path to a local one; nullopt when the
// host could not convert it. Empty: the host cannot convert (too old a host).
using FileMakerPathConverter = std::function<std::optional<std::string>(const std::string&)>;

struct LocalPath {
    std::string path;   // the local path when `error` is empty
    std::string error;  // why the text names no local path
    bool ok() const { return error.empty(); }
};

// "filelinux", "filemac" ... of a text that starts with a FileMaker path
// prefix (lower-cased, without the colon); nullopt for a plain path.
std::optional<std::string> fileMakerPrefix(std::string_view text);

LocalPath localPath(const std::string& given, const FileMakerPathConverter& convert);
