#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "s3/piece_scheduler.h"
#include "s3/service_error.h"
#include "s3/transfer.h"
#include "s3/worker_pool.h"

namespace s3 {
namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool isCanceled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

TransferOutcome outcome(TransferStatus status, Error error = {}, int peakInFlight = 0) {
    TransferOutcome result;
    result.status = status;
    result.lastError = std::move(error);
    result.peakInFlight = peakInFlight;
    return result;
}

TransferOutcome canceled(int peakInFlight = 0) {
    return outcome(TransferStatus::Canceled, canceledError(), peakInFlight);
}

// The parts of one multipart upload, sent by the workers.
class PartUploader {
public:
    PartUploader(const Client& client, const std::string& bucket, const std::string& key, int fd, int64_t size,
                 const UploadPlan& plan, const UploadOptions& options)
        : m_client(client), m_bucket(bucket), m_key(key), m_fd(fd), m_size(size), m_plan(plan), m_options(options),
          m_etags(static_cast<size_t>(plan.partCount)) {}

    TransferOutcome run() {
        const auto before = openUploadsOfKey();
        const auto created = m_client.createMultipartUpload(m_bucket, m_key, m_options.headers);
        if (before) abortStrays(*before, created.ok() ? created.value : "");
        if (!created.ok()) return outcome(TransferStatus::Failed, created.error);
        m_uploadId = created.value;

        PieceScheduler scheduler(0, m_plan.partCount, m_options.cancel);
        runWorkers(std::clamp(m_options.workers, 1, m_plan.partCount), [&] {
            while (const auto index = scheduler.next()) {
                scheduler.finished(reportingExceptions([&] { return sendPart(*index); }));
            }
        });
        Error error = scheduler.firstError();
        const bool stopped = scheduler.canceled() || isCanceled(m_options.cancel);
        if (!error && !stopped && !scheduler.allSucceeded()) {
            error = requestError("InternalError", "A part of the upload was not sent.");
        }
        if (!error && !stopped) error = complete();
        if (!error && !stopped) return outcome(TransferStatus::Completed, {}, scheduler.peakInFlight());
        // Once, and only after every part in flight has ended: no part stays stored.
        m_client.abortMultipartUpload(m_bucket, m_key, m_uploadId);
        if (!error) return canceled(scheduler.peakInFlight());
        return outcome(TransferStatus::Failed, std::move(error), scheduler.peakInFlight());
    }

private:
    // The IDs of the open uploads of exactly this key; nullopt when unknown.
    std::optional<std::vector<std::string>> openUploadsOfKey() const {
        const auto listed = m_client.listMultipartUploads(m_bucket, m_key);
        if (!listed.ok()) return std::nullopt;
        std::vector<std::string> ids;
        for (const MultipartUpload& upload : listed.value) {
            if (upload.key == m_key) ids.push_back(upload.uploadId);
        }
        return ids;
    }

    // An initiate whose answer was lost is retried by the client and starts a
    // second upload; the first one's ID never arrives, so nothing would ever
    // abort it. Uploads of this key that appeared while ours was being
    // started, other than ours, are such strays.
    void abortStrays(const std::vector<std::string>& before, const std::string& ours) const {
        const auto after = openUploadsOfKey();
        if (!after) return;
        for (const std::string& id : *after) {
            if (id != ours && std::find(before.begin(), before.end(), id) == before.end()) {
                m_client.abortMultipartUpload(m_bucket, m_key, id);
            }
        }
    }

    // Each part's slot in m_etags is written by the one worker that sends it
    // and read only after every worker has ended.
    Error sendPart(int index) {
        const Span span = pieceAt(m_size, m_plan.partSize, index);
        const auto sent = m_client.uploadPart(m_bucket, m_key, m_uploadId, index + 1,
                                              {m_fd, span.offset, span.length}, m_options.cancel);
        if (!sent.ok()) return sent.error;
        m_etags[static_cast<size_t>(index)] = sent.value;
        reportDone(m_options.progress, span.length);
        return {};
    }

    Error complete() const {
        std::vector<CompletedPart> parts;
        parts.reserve(m_etags.size());
        for (size_t i = 0; i < m_etags.size(); ++i) parts.push_back({static_cast<int>(i + 1), m_etags[i]});
        return m_client.completeMultipartUpload(m_bucket, m_key, m_uploadId, parts);
    }

    const Client& m_client;
    const std::string& m_bucket;
    const std::string& m_key;
    const int m_fd;
    const int64_t m_size;
    const UploadPlan m_plan;
    const UploadOptions& m_options;
    std::string m_uploadId;
    std::vector<std::string> m_etags;
};

Error unusableFile(const std::string& what) { return requestError("InvalidFile", what); }

}  // namespace

TransferOutcome uploadFile(const Client& client, const std::string& bucket, const std::string& key,
                           const std::string& path, const UploadOptions& options) {
    const ReadOnlyFile file(path);
    if (file.fd() < 0) {
        return outcome(TransferStatus::Failed,
                       unusableFile(std::string("The file could not be opened: ") + std::strerror(errno)));
    }
    return uploadOpenFile(client, bucket, key, file.fd(), options);
}

TransferOutcome uploadOpenFile(const Client& client, const std::string& bucket, const std::string& key, int fd,
                               const UploadOptions& options) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return outcome(TransferStatus::Failed,
                       unusableFile(std::string("The file could not be opened: ") + std::strerror(errno)));
    }
    if (!S_ISREG(status.st_mode)) {
        return outcome(TransferStatus::Failed, unusableFile("The path does not name a regular file."));
    }
    const auto plan = planUpload(status.st_size);
    if (!plan) {
        return outcome(TransferStatus::Failed,
                       unusableFile("The file is larger than the largest object S3 stores (5 TiB)."));
    }
    reportTotal(options.progress, status.st_size);
    if (isCanceled(options.cancel)) return canceled();
    if (plan->multipart) return PartUploader(client, bucket, key, fd, status.st_size, *plan, options).run();

    // Not abandoned once sent (see transfer.h): the server might store it all the same.
    const Error error = client.putObject(bucket, key, {fd, 0, status.st_size}, options.headers);
    if (error) return outcome(TransferStatus::Failed, error, 1);
    reportDone(options.progress, status.st_size);
    return outcome(TransferStatus::Completed, {}, 1);
}

}  // namespace s3
