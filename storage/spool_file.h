// SpoolFile: a private temporary file for one call, removed when it goes.
//
// It lives in a folder of its own (mode 0700) under the system's temporary
// folder ($TMPDIR, else /tmp), so no other user can read or replace what a
// container or an object holds while it passes through. A process that dies
// meanwhile leaves the folder behind, as any temporary file.
#pragma once

#include <string>

class SpoolFile {
public:
    SpoolFile();  // check ok(); error() says why it could not be made
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    bool ok() const { return m_fd >= 0; }
    const std::string& error() const { return m_error; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Appends all of the bytes; false (with error()) when the disk refuses.
    bool write(const char* bytes, size_t size);

private:
    std::string m_folder;
    std::string m_path;
    int m_fd = -1;
    std::string m_error;
};
