// Download of an object into a local file, and upload of a local file.
#include "storage/download_target.h"
#include "storage/object_options.h"
#include "storage/paths.h"
#include "storage/sv_funcs.h"

#include "s3/transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

constexpr std::string_view kGetSource = "GetObject";
constexpr std::string_view kPostSource = "PostObject";
// Parts of large files may take longer than a client's default allows.
constexpr long kUploadRequestTimeoutMs = 60000;

// What stands at the path of an upload.
struct UploadFile {
    std::string path;     // the file to send; empty: none (see `refusal`)
    std::string refusal;  // why nothing can be sent
};

// The path as passed (a relative one from the session's current folder) when
// anything is there, else its volume-rule form. Only a regular file can be
// sent: a folder would upload nothing the caller meant.
UploadFile resolveUploadFile(const std::string& path, const std::string& folder) {
    for (const std::string& candidate :
         {resolveAgainst(path, folder), applyVolumeRule(path, platformVolumeRoot())}) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) return {{}, "The path names a folder, not a file."};
        if (!S_ISREG(info.st_mode)) return {{}, "The path does not name a regular file."};
        return {candidate, {}};
    }
    return {{}, "No file exists at this location."};
}

}  // namespace

bool SvFuncs::requireTransferTexts(const OptionalText& bucket, const OptionalText& key,
                                   const OptionalText& filePath, std::string_view source) {
    return requireCredentials("-400", source) &&
           requireBucket(bucket, "Bucket ID is blank or invalid.", source) &&
           requireKey(key, "Object ID is blank or invalid.", source) &&
           requireText(filePath, "No file path specified.", source);
}

// The transfer manager sizes the parts from the file it opened, so a file
// that changes after the caller's checks cannot be cut by a stale size.
bool SvFuncs::sendFile(const std::string& bucket, const std::string& key, const std::string& path,
                       const s3::UploadHeaders& headers, std::string_view source) {
    s3::UploadOptions options;
    options.headers = headers;
    const s3::TransferOutcome outcome =
        s3::uploadFile(makeClient(true, kUploadRequestTimeoutMs), bucket, key, path, options);
    if (outcome.ok()) return true;
    recordServiceError(outcome.lastError, source);
    return false;
}

bool SvFuncs::getObject(const OptionalText& bucket, const OptionalText& key,
                        const OptionalText& filePath, const FileMakerPathConverter& convert) {
    m_error.clearError();
    if (!requireTransferTexts(bucket, key, filePath, kGetSource)) return false;
    const std::optional<std::string> path = requireLocalPath(*filePath, convert, kGetSource);
    if (!path) return false;
    const std::string_view root = platformVolumeRoot();
    // The target touches the disk only once the service has answered with success.
    FileDownloadTarget target(applyVolumeRule(*path, root), root);
    const s3::DownloadOutcome outcome = s3::downloadObject(makeClient(true), *bucket, *key, target);
    // The session follows the download into its folder, as the host always saw it.
    if (target.enteredFolder()) m_currentFolder = *target.enteredFolder();
    if (outcome.ok() && target.commit()) return true;
    // A target that failed knows why; else the service or the network failed.
    if (target.failure().empty()) {
        recordServiceError(outcome.lastError, kGetSource);
    } else {
        m_error.setError(target.failure(), "-400", kGetSource);
    }
    return false;
}

bool SvFuncs::postObject(const OptionalText& bucket, const OptionalText& key,
                         const OptionalText& filePath, bool deleteAfterPost,
                         const FileMakerPathConverter& convert) {
    m_error.clearError();
    if (!requireTransferTexts(bucket, key, filePath, kPostSource)) return false;
    const std::optional<std::string> path = requireLocalPath(*filePath, convert, kPostSource);
    if (!path) return false;
    const UploadFile file = resolveUploadFile(*path, m_currentFolder);
    if (file.path.empty()) {
        m_error.setError(file.refusal, "-4", kPostSource);
        return false;
    }
    if (!sendFile(*bucket, *key, file.path, uploadHeadersFor({}, file.path), kPostSource)) return false;
    // Only a stored object lets the local file go.
    if (deleteAfterPost && ::unlink(file.path.c_str()) != 0) {
        m_error.setErrorWithSystemError(std::error_code(errno, std::generic_category()));
        return false;
    }
    return true;
}
