// The files of a local folder, reached without following any link inside it.
//
// A folder transfer opens the folder it was given once (a link in that path
// is followed: the caller named it) and reaches everything inside by a
// relative path of names split by "/", each name opened from the folder
// before it with O_NOFOLLOW. A symbolic link inside the folder, or one put
// in place of a folder while the transfer runs, therefore never leads out of
// it: opening it fails (ELOOP or ENOTDIR), and what it points at is never
// read nor written. A relative path of "", "." or ".." names, or with an
// empty name in it, is refused (EINVAL) before anything is opened; the empty
// path opens the folder itself.
//
// listFolder() walks the whole tree, one folder at a time, and answers its
// regular files (relative path and size, names in byte order in each
// folder) and what it passed over: symbolic links and special files
// (ignored, with the reason), and folders it could not read (failed). It
// holds the paths, never a file's contents, nor more than one folder open.
// A cancel ends the walk between two folders.
//
// Every function here may be called from any thread; UniqueFd owns one
// descriptor and closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    void reset();
    int m_fd = -1;
};

// What opening a relative path beneath a folder gave: the descriptor, or
// the errno and the name at which it failed.
struct OpenedBeneath {
    UniqueFd fd;
    int error = 0;
    std::string failedAt;  // the relative path up to the name that failed
};

// A folder beneath `root`, made with its parents first when `create`
// (mode 0777 before the umask, as any new folder of the process).
OpenedBeneath openFolderBeneath(int root, std::string_view relative, bool create);
// A file beneath `root`, read-only, not waiting for a writer should it be
// a FIFO by now (O_NONBLOCK): the caller checks what it opened.
OpenedBeneath openFileBeneath(int root, std::string_view relative);

// Why the open failed, in words fit for a status: "a/b is a symbolic link,
// which is not followed." and the like.
std::string beneathFailure(int root, const OpenedBeneath& opened);

struct LocalFile {
    std::string path;  // relative, "/" between names
    int64_t size = 0;
};

struct PassedOver {
    std::string path;  // relative; a folder's ends in "/"
    std::string reason;
    bool failed = false;  // a folder that could not be read; else an entry ignored
};

struct FolderListing {
    std::vector<LocalFile> files;
    std::vector<PassedOver> passedOver;
};

FolderListing listFolder(int root, const std::atomic<bool>* cancel = nullptr);
