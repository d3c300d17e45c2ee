#include "storage/download_target.h"

#include "storage/local_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Leaves room for the dot and the ".stvn-XXXXXX" suffix within a 255-byte name.
constexpr size_t kMaxNameInTemporary = 200;
constexpr int kTemporaryNameAttempts = 100;
constexpr std::string_view kSuffixLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Cut a long name at a UTF-8 character boundary.
std::string namePrefix(const std::string& name) {
    if (name.size() <= kMaxNameInTemporary) return name;
    size_t end = kMaxNameInTemporary;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

std::string temporaryName(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> letter(0, kSuffixLetters.size() - 1);
    std::string result = "." + namePrefix(name) + ".stvn-";
    for (int i = 0; i < 6; ++i) result += kSuffixLetters[letter(random)];
    return result;
}

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

FileDownloadTarget::FileDownloadTarget(std::string destinationPath, std::string_view volumeRoot)
    : m_volumeRoot(volumeRoot) {
    splitDestination(std::move(destinationPath));
}

FileDownloadTarget::FileDownloadTarget(int root, std::string relativePath) : m_root(root) {
    splitDestination(std::move(relativePath));
}

void FileDownloadTarget::splitDestination(std::string destinationPath) {
    const size_t slash = destinationPath.rfind('/');
    if (slash == std::string::npos) {
        m_name = std::move(destinationPath);
        return;
    }
    m_folder = destinationPath.substr(0, slash);
    m_name = destinationPath.substr(slash + 1);
    // "//a.pdf" has no more of a folder part than "/a.pdf".
    while (m_folder.ends_with('/')) m_folder.pop_back();
}

FileDownloadTarget::~FileDownloadTarget() {
    closeQuietly(m_fd);
    if (!m_temporaryName.empty() && !m_committed) {
        ::unlinkat(m_folderFd, m_temporaryName.c_str(), 0);
    }
    closeQuietly(m_folderFd);
}

bool FileDownloadTarget::fail(std::string_view message) {
    m_failure = message;
    return false;
}

bool FileDownloadTarget::failWithErrno(std::string_view what) {
    return fail("Failed to " + std::string(what) + " the file at the destination location: " +
                std::strerror(errno));
}

bool FileDownloadTarget::open(const s3::ObjectInfo&) {
    if (m_root >= 0) return openFolderBeneath() && openTemporaryFile();
    if (!openFolder()) return false;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(m_folder, error);
    m_enteredFolder = error ? m_folder : real.string();
    return openTemporaryFile();
}

bool FileDownloadTarget::openFolder() {
    if (m_folder == m_volumeRoot) return fail(kFolderMessage);
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    if (error) return fail(kFolderMessage);
    m_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_folderFd >= 0 || fail(kFolderMessage);
}

bool FileDownloadTarget::openFolderBeneath() {
    OpenedBeneath opened = ::openFolderBeneath(m_root, m_folder, true);
    if (!opened.fd) return fail(beneathFailure(m_root, opened));
    m_folderFd = opened.fd.release();
    return true;
}

bool FileDownloadTarget::openTemporaryFile() {
    if (m_name.empty() || m_name == "." || m_name == "..") {
        errno = EISDIR;
        return failWithErrno("create");
    }
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string candidate = temporaryName(m_name);
        // 0666 lets the umask decide, as for any new file of the process.
        m_fd = ::openat(m_folderFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                        0666);
        if (m_fd >= 0) {
            m_temporaryName = std::move(candidate);
            keepModeOfExistingFile();
            return true;
        }
        if (errno != EEXIST) break;
    }
    return failWithErrno("create");
}

// Overwriting in place would have kept the old file's permissions; so does the rename.
void FileDownloadTarget::keepModeOfExistingFile() {
    struct stat existing {};
    // Beneath a folder a link is never followed, not even for its mode.
    const int flags = m_root >= 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(m_folderFd, m_name.c_str(), &existing, flags) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(m_fd, existing.st_mode & 0777);
    }
}

bool FileDownloadTarget::commit() {
    // Without this flush a crash soon after the rename can leave the new name
    // on an empty or partial file, the old one already gone: the bytes must
    // be on disk before the name points at them. No test short of pulling
    // the power sees the difference; the durability test traces the order.
    if (::fsync(m_fd) != 0) return failWithErrno("flush");
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return failWithErrno("flush");
    if (::renameat(m_folderFd, m_temporaryName.c_str(), m_folderFd, m_name.c_str()) != 0) {
        return failWithErrno("replace");
    }
    m_committed = true;
    // Makes the new name itself durable; the file is in place whatever this answers.
    ::fsync(m_folderFd);
    return true;
}
