#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "s3/content_md5.h"
#include "s3/piece_hasher.h"
#include "s3/piece_scheduler.h"
#include "s3/service_error.h"
#include "s3/transfer.h"
#include "s3/worker_pool.h"

namespace s3 {
namespace {

Error localWriteError(int error) {
    return localFileError("LocalWriteFailed", "The file could not be written", error);
}

Error answerMismatch(const char* what) {
    Error failure;
    failure.kind = Error::Kind::Service;
    failure.code = "InvalidResponse";
    failure.message = what;
    return failure;
}

// Writes a body into the file at [offset, offset + expected); a rewind
// (before the client retries) starts again at the offset.
class FileWriterSink : public BodySink {
public:
    bool write(const char* data, size_t size) override {
        if (static_cast<int64_t>(size) > m_expected - m_written) {
            m_error = answerMismatch("The service sent more bytes than asked for.");
            return false;
        }
        while (size > 0) {
            const ssize_t done = ::pwrite(m_fd, data, size, m_offset + m_written);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                m_error = localWriteError(done < 0 ? errno : EIO);
                return false;
            }
            data += done;
            size -= static_cast<size_t>(done);
            m_written += done;
        }
        return true;
    }

    bool rewind() override {
        m_written = 0;
        m_error = {};
        return true;
    }

    int64_t written() const { return m_written; }
    const Error& error() const { return m_error; }

protected:
    int m_fd = -1;
    int64_t m_offset = 0;
    int64_t m_expected = 0;
    int64_t m_written = 0;
    Error m_error;
};

// The first answer opens the target, once, and is taken at whatever length
// it has (the whole object when the service ignored the range).
class FirstPieceSink : public FileWriterSink {
public:
    FirstPieceSink(DownloadTarget& target, TransferProgress* progress) : m_target(target), m_progress(progress) {}

    bool begin(const ObjectInfo& info) override {
        if (!m_opened) {
            if (!m_target.open(info)) {
                m_refused = true;
                return false;
            }
            m_opened = true;
            m_fd = m_target.fd();
        }
        m_object = info;
        m_expected = info.contentLength;
        reportTotal(m_progress, info.totalSize);
        // Hashed as it streams; for a ranged download this is the hash's start.
        m_etagDigest = s3::etagDigest(info);
        m_md5.reset();
        return true;
    }

    bool write(const char* data, size_t size) override {
        if (!FileWriterSink::write(data, size)) return false;
        if (m_etagDigest) m_md5.update(data, size);
        return true;
    }

    // The MD5 the object's ETag names, where it names one.
    const std::optional<Md5Digest>& etagDigest() const { return m_etagDigest; }
    Md5& md5() { return m_md5; }

    bool opened() const { return m_opened; }
    bool refused() const { return m_refused; }
    int fd() const { return m_fd; }
    const ObjectInfo& object() const { return m_object; }

private:
    DownloadTarget& m_target;
    TransferProgress* const m_progress;
    bool m_opened = false;
    bool m_refused = false;
    ObjectInfo m_object;
    std::optional<Md5Digest> m_etagDigest;
    Md5 m_md5;
};

// A later piece must be exactly the range asked for, of an object that
// still has the first answer's size.
class PieceSink : public FileWriterSink {
public:
    PieceSink(int fd, const Span& span, int64_t total) : m_total(total) {
        m_fd = fd;
        m_offset = span.offset;
        m_expected = span.length;
    }

    bool begin(const ObjectInfo& info) override {
        if (info.contentLength == m_expected && info.totalSize == m_total) return true;
        m_error = answerMismatch("The service answered another range than asked for.");
        return false;
    }

private:
    int64_t m_total;
};

// Failed, or Canceled when the cancel flag is what stopped it.
DownloadOutcome unsuccessful(Error error, int peakInFlight = 0) {
    DownloadOutcome outcome;
    outcome.status = isCanceledError(error) ? TransferStatus::Canceled : TransferStatus::Failed;
    outcome.lastError = std::move(error);
    outcome.peakInFlight = peakInFlight;
    return outcome;
}

// What was written against what the ETag says; nothing to check without
// both digests.
Error checksumMismatch(const std::optional<Md5Digest>& written, const std::optional<Md5Digest>& expected) {
    if (!written || !expected || *written == *expected) return {};
    Error failure = answerMismatch("The downloaded bytes do not match the object's checksum (MD5).");
    failure.code = "BadDigest";
    return failure;
}

// The error that stopped one request: the sink's own reason comes first,
// since the client then only knows that the sink refused.
Error requestFailure(const Outcome<ObjectInfo>& got, const FileWriterSink& sink, int64_t expected) {
    if (sink.error()) return sink.error();
    if (got.error) return got.error;
    if (sink.written() != expected) return answerMismatch("The service sent fewer bytes than asked for.");
    return {};
}

class PieceDownloader {
public:
    // hasher: where the pieces go to be checked; null: not checked.
    PieceDownloader(const Client& client, const std::string& bucket, const std::string& key, int fd,
                    const ObjectInfo& object, const DownloadOptions& options, PieceHasher* hasher)
        : m_client(client), m_bucket(bucket), m_key(key), m_fd(fd), m_object(object), m_options(options),
          m_hasher(hasher) {}

    // Pieces 1.. of the object; piece 0 came with the first answer.
    DownloadOutcome run() const {
        const int count = pieceCount(m_object.totalSize, m_options.pieceSize);
        PieceScheduler scheduler(1, count, m_options.cancel);
        runWorkers(std::clamp(m_options.workers, 1, count - 1), [&] {
            while (const auto index = scheduler.next()) {
                scheduler.finished(reportingExceptions([&] { return fetch(*index); }));
            }
        });
        DownloadOutcome outcome;
        outcome.peakInFlight = scheduler.peakInFlight();
        outcome.object = m_object;
        if (Error error = scheduler.firstError()) {
            outcome.status = TransferStatus::Failed;
            outcome.lastError = std::move(error);
        } else if (scheduler.canceled()) {
            outcome.status = TransferStatus::Canceled;
            outcome.lastError = canceledError();
        } else if (!scheduler.allSucceeded()) {
            outcome.status = TransferStatus::Failed;
            outcome.lastError = requestError("InternalError", "A piece of the object was not fetched.");
        } else {
            outcome.status = TransferStatus::Completed;
        }
        return outcome;
    }

private:
    Error fetch(int index) const {
        const Span span = pieceAt(m_object.totalSize, m_options.pieceSize, index);
        PieceSink sink(m_fd, span, m_object.totalSize);
        GetObjectOptions options;
        options.range = {{span.offset, span.offset + span.length - 1}};
        options.ifMatch = m_object.etag;  // a replaced object fails instead of mixing versions
        options.cancel = m_options.cancel;
        const auto got = m_client.getObject(m_bucket, m_key, options, sink);
        if (Error error = requestFailure(got, sink, span.length)) return error;
        if (Error error = m_hasher ? m_hasher->pieceDone(index) : Error{}) return error;
        reportDone(m_options.progress, span.length);
        return {};
    }

    const Client& m_client;
    const std::string& m_bucket;
    const std::string& m_key;
    const int m_fd;
    const ObjectInfo m_object;
    const DownloadOptions& m_options;
    PieceHasher* const m_hasher;
};

// The first answer is a piece of a larger object, or the whole object.
Error checkFirstAnswer(const ObjectInfo& object, int64_t pieceSize) {
    if (object.totalSize < object.contentLength) {
        return answerMismatch("The service did not say how large the object is.");
    }
    const bool whole = object.contentLength == object.totalSize;
    if (!whole && object.contentLength != std::min(pieceSize, object.totalSize)) {
        return answerMismatch("The service answered another range than asked for.");
    }
    if (!whole && object.etag.empty()) {
        return answerMismatch("The service sent no ETag, so the pieces of the object cannot be matched.");
    }
    return {};
}

}  // namespace

DownloadOutcome downloadObject(const Client& client, const std::string& bucket, const std::string& key,
                               DownloadTarget& target, const DownloadOptions& options) {
    if (options.pieceSize <= 0) {
        return unsuccessful(requestError("InvalidArgument", "The piece size must be positive."));
    }
    FirstPieceSink first(target, options.progress);
    GetObjectOptions ranged;
    ranged.range = {{0, options.pieceSize - 1}};
    ranged.cancel = options.cancel;
    auto got = client.getObject(bucket, key, ranged, first);
    if (!got.ok() && got.error.httpStatus == 416 && !first.opened()) {
        ranged.range.reset();  // an empty object has no byte 0 to ask for
        got = client.getObject(bucket, key, ranged, first);
    }
    DownloadOutcome outcome;
    if (first.refused()) {
        outcome = unsuccessful(got.error, 1);
        outcome.targetRefused = true;
        return outcome;
    }
    if (Error error = requestFailure(got, first, first.object().contentLength)) return unsuccessful(error, 1);
    if (Error error = checkFirstAnswer(first.object(), options.pieceSize)) return unsuccessful(error, 1);
    reportDone(options.progress, first.object().contentLength);
    std::optional<Md5Digest> written;
    if (first.object().contentLength == first.object().totalSize) {
        outcome.status = TransferStatus::Completed;
        outcome.peakInFlight = 1;
        outcome.object = first.object();
        if (first.etagDigest()) written = first.md5().finish();
    } else {
        std::optional<PieceHasher> hasher;
        if (first.etagDigest()) hasher.emplace(first.md5(), first.fd(), first.object().totalSize, options.pieceSize, 1);
        outcome = PieceDownloader(client, bucket, key, first.fd(), first.object(), options,
                                  hasher ? &*hasher : nullptr)
                      .run();
        if (hasher && outcome.ok()) written = hasher->finish();
    }
    if (Error error = checksumMismatch(written, first.etagDigest())) return unsuccessful(error, outcome.peakInFlight);
    // An attempt cut short and retried may have written past the object's
    // end (when the object shrank meanwhile): the file is exactly the object.
    if (outcome.ok() && ::ftruncate(first.fd(), first.object().totalSize) != 0) {
        return unsuccessful(localWriteError(errno), outcome.peakInFlight);
    }
    return outcome;
}

}  // namespace s3
