// FileDownloadTarget: the local file of one download, made whole or not at all.
//
// The download hands the target to s3::downloadObject. open() runs only once
// the service has answered with success, so a refused request touches
// nothing on disk. It creates the destination folder with its parents, tells
// it as enteredFolder() (callers follow it: the session's current folder),
// and opens a new temporary file ".NAME.stvn-XXXXXX" beside the destination, which the
// download fills through fd() (and reads back to check it). commit() flushes the file to disk and renames
// it over the destination, so the destination is either the old file or the
// whole new one. A target that was never committed removes its temporary
// file when destroyed. After a false answer, failure() tells why in words
// fit for the caller. open() and commit() run on the calling thread; the
// download's workers only write through fd().
#pragma once

#include "s3/transfer.h"

#include <optional>
#include <string>
#include <string_view>

class FileDownloadTarget : public s3::DownloadTarget {
public:
    // The folder message, also for a destination directly in the volume root
    // (a path without a folder part).
    static constexpr std::string_view kFolderMessage =
        "Failed to create the folder at the destination location. Please check the file path and "
        "try again.";

    // destinationPath is a host path after the volume rule; volumeRoot is the
    // root that rule used.
    FileDownloadTarget(std::string destinationPath, std::string_view volumeRoot);
    // relativePath: names split by "/", as local_folder.h takes them; the
    // folder `root` stays open while the target lives.
    FileDownloadTarget(int root, std::string relativePath);
    ~FileDownloadTarget() override;
    FileDownloadTarget(const FileDownloadTarget&) = delete;
    FileDownloadTarget& operator=(const FileDownloadTarget&) = delete;

    bool open(const s3::ObjectInfo& object) override;
    int fd() const override { return m_fd; }
    bool commit();
    const std::string& failure() const { return m_failure; }
    // The destination folder's real path once open() made and entered it.
    const std::optional<std::string>& enteredFolder() const { return m_enteredFolder; }

private:
    bool fail(std::string_view message);
    bool failWithErrno(std::string_view what);
    bool openFolder();
    bool openFolderBeneath();
    bool openTemporaryFile();
    void keepModeOfExistingFile();

    void splitDestination(std::string destinationPath);

    int m_root = -1;  // a target beneath a folder: that folder
    std::string m_folder;
    std::string m_name;
    std::string m_volumeRoot;
    std::string m_temporaryName;
    int m_folderFd = -1;
    int m_fd = -1;
    bool m_committed = false;
    std::string m_failure;
    std::optional<std::string> m_enteredFolder;
};
