#include "storage/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string temporaryRoot() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

}  // namespace

SpoolFile::SpoolFile() {
    std::string pattern = temporaryRoot() + "/stratovane-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_error = std::string("Failed to make a temporary folder: ") + std::strerror(errno);
        return;
    }
    m_folder = pattern;
    m_path = m_folder + "/spool";
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) m_error = std::string("Failed to make a temporary file: ") + std::strerror(errno);
}

SpoolFile::~SpoolFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
    if (!m_folder.empty()) ::rmdir(m_folder.c_str());
}

bool SpoolFile::write(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            m_error = std::string("Failed to write a temporary file: ") +
                      std::strerror(written < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}
