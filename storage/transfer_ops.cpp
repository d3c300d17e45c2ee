// Download of an object into a local file, and upload of a local file: the
// checks on the caller's thread, then the transfer itself (transfer_jobs.h).
#include "storage/download_target.h"
#include "storage/object_options.h"
#include "storage/paths.h"
#include "storage/sv_funcs.h"
#include "storage/transfer_jobs.h"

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
    struct stat info {};
    const std::optional<std::string> found = existingPath(path, folder, info);
    if (!found) return {{}, "No file exists at this location."};
    if (S_ISDIR(info.st_mode)) return {{}, "The path names a folder, not a file."};
    if (!S_ISREG(info.st_mode)) return {{}, "The path does not name a regular file."};
    return {*found, {}};
}

TransferEnd failedWith(std::string message) {
    return {TransferState::kFailed, std::move(message), "-400", std::nullopt};
}

// Where the S3 layer is told who watches the transfer.
template <typename Options>
void watchThrough(Options& options, const TransferWatch& watch) {
    options.cancel = watch.cancel;
    options.progress = watch.progress;
}

}  // namespace

TransferEnd uploadEnd(const s3::TransferOutcome& outcome) {
    if (outcome.status == s3::TransferStatus::Canceled) return {TransferState::kCancelled};
    if (!outcome.ok()) return failedWith(outcome.lastError.message);
    return {TransferState::kDone};
}

TransferEnd downloadEnd(const s3::DownloadOutcome& outcome, FileDownloadTarget& target, const TransferWatch& watch) {
    TransferEnd end{TransferState::kDone};
    if (outcome.status == s3::TransferStatus::Canceled || (outcome.ok() && isCancelled(watch))) {
        end.state = TransferState::kCancelled;  // the target discards its file
    } else if (!outcome.ok() || !target.commit()) {
        // A target that failed knows why; else the service or the network failed.
        end = failedWith(target.failure().empty() ? outcome.lastError.message : target.failure());
    }
    end.enteredFolder = target.enteredFolder();
    return end;
}

TransferEnd runUpload(const UploadJob& job, const TransferWatch& watch) {
    // The transfer manager sizes the parts from the file it opened, so a file
    // that changes after the checks cannot be cut by a stale size.
    s3::UploadOptions options;
    options.headers = job.headers;
    watchThrough(options, watch);
    return uploadEnd(s3::uploadFile(job.client, job.bucket, job.key, job.path, options));
}

TransferEnd runDownload(const DownloadJob& job, const TransferWatch& watch) {
    // The target touches the disk only once the service has answered with success.
    FileDownloadTarget target(job.destination, job.volumeRoot);
    s3::DownloadOptions options;
    watchThrough(options, watch);
    return downloadEnd(s3::downloadObject(job.client, job.bucket, job.key, target, options), target, watch);
}

bool SvFuncs::requireTransferTexts(const OptionalText& bucket, const OptionalText& key,
                                   const OptionalText& filePath, std::string_view source) {
    return requireCredentials("-400", source) &&
           requireBucket(bucket, "Bucket ID is blank or invalid.", source) &&
           requireKey(key, "Object ID is blank or invalid.", source) &&
           requireText(filePath, "No file path specified.", source);
}

std::optional<DownloadJob> SvFuncs::prepareDownload(const OptionalText& bucket, const OptionalText& key,
                                                    const OptionalText& filePath,
                                                    const FileMakerPathConverter& convert,
                                                    std::string_view source) {
    if (!requireTransferTexts(bucket, key, filePath, source)) return std::nullopt;
    const std::optional<std::string> path = requireLocalPath(*filePath, convert, source);
    if (!path) return std::nullopt;
    const std::string_view root = platformVolumeRoot();
    return DownloadJob{makeClient(true), *bucket, *key, applyVolumeRule(*path, root), std::string(root)};
}

std::optional<UploadJob> SvFuncs::prepareUpload(const OptionalText& bucket, const OptionalText& key,
                                                const OptionalText& filePath, const ObjectOptions& options,
                                                const FileMakerPathConverter& convert,
                                                std::string_view source) {
    if (!requireTransferTexts(bucket, key, filePath, source)) return std::nullopt;
    const std::optional<std::string> path = requireLocalPath(*filePath, convert, source);
    if (!path) return std::nullopt;
    const UploadFile file = resolveUploadFile(*path, m_currentFolder);
    if (file.path.empty()) {
        m_error.setError(file.refusal, "-4", source);
        return std::nullopt;
    }
    return UploadJob{uploadClient(), *bucket, *key, file.path, uploadHeadersFor(options, file.path)};
}

s3::Client SvFuncs::uploadClient() const { return makeClient(true, kUploadRequestTimeoutMs); }

bool SvFuncs::recordTransferEnd(const TransferEnd& end, std::string_view source) {
    if (end.state == TransferState::kDone) return true;
    m_error.setError(end.message, end.code, source);
    return false;
}

bool SvFuncs::getObject(const OptionalText& bucket, const OptionalText& key,
                        const OptionalText& filePath, const FileMakerPathConverter& convert) {
    m_error.clearError();
    const std::optional<DownloadJob> job = prepareDownload(bucket, key, filePath, convert, kGetSource);
    if (!job) return false;
    const TransferEnd end = runDownload(*job);
    // The session follows the download into its folder, as the host always saw it.
    if (end.enteredFolder) m_currentFolder = *end.enteredFolder;
    return recordTransferEnd(end, kGetSource);
}

bool SvFuncs::postObject(const OptionalText& bucket, const OptionalText& key,
                         const OptionalText& filePath, bool deleteAfterPost,
                         const FileMakerPathConverter& convert) {
    m_error.clearError();
    const std::optional<UploadJob> job = prepareUpload(bucket, key, filePath, {}, convert, kPostSource);
    if (!job || !recordTransferEnd(runUpload(*job), kPostSource)) return false;
    // Only a stored object lets the local file go.
    if (deleteAfterPost && ::unlink(job->path.c_str()) != 0) {
        m_error.setErrorWithSystemError(std::error_code(errno, std::generic_category()));
        return false;
    }
    return true;
}
