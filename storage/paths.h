// Host paths of the download and the upload: the volume rule.
//
// The host hands paths as its platform shows them. On macOS a path names a
// volume mounted under "/Volumes" ("/Data/x/a.pdf" is "/Volumes/Data/x/a.pdf");
// on Linux the host's paths are already full POSIX paths. applyVolumeRule()
// is one pure function of (path, volume root) so that both rules can be
// tested anywhere; platformVolumeRoot() gives the root of the platform this
// build is for. "~" and "~/..." name the user's home folder on every platform
// and bypass the volume rule ("~name/..." is an ordinary relative path).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

// "/Volumes" on macOS, "" on Linux.
std::string_view platformVolumeRoot();

// A home path ("~", "~/...") is expanded and used as it is then. Otherwise,
// with a non-empty root: a path that contains ROOT + "/" anywhere is used
// unchanged, else ROOT is put in front ("/" in between when the path does not
// start with one). With the empty root an absolute path stays as it is and a
// relative one is taken from "/".
std::string applyVolumeRule(const std::string& path, std::string_view volumeRoot);

// A relative path taken from `folder` (as if the process stood there); an
// absolute path, or any path when the folder is empty, stays as it is.
std::string resolveAgainst(const std::string& path, const std::string& folder);

// Where a path to read from is found: the path as passed (a relative one
// from `folder`) when anything stands there, else its volume-rule form;
// nullopt when neither names anything. `info` gets what stands there
// (links followed).
std::optional<std::string> existingPath(const std::string& path, const std::string& folder, struct stat& info);

// The process's working directory, read once for a new engine; "/" when it
// cannot be read.
std::string workingDirectory();
