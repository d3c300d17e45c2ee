// Whole-file transfers: an upload from a local file and a download into one.
//
// uploadFile() sends a file as one PutObject, or as a multipart upload with
// the part sizes of part_plan.h: its parts are read straight from the file
// (pread, never buffered whole) by a pool of worker threads, one per part up
// to kUploadWorkers, so that a 1 GiB file's 11 parts all go out at once,
// and completed in part order. On a failed part no new part starts, the
// parts in flight are waited for, the upload is aborted once (so no parts
// stay stored) and the first error is reported. Each body carries its
// Content-MD5, read from the file before it is sent, so the server stores
// no damaged part.
//
// downloadObject() fetches an object into a DownloadTarget. The first answer
// is a ranged GET of the first piece; once it is a success the target opens
// its destination, and the bytes are pwrite()n into it at their offsets. An
// object larger than that piece is fetched as further ranged GETs on the
// worker pool, each naming the first answer's ETag (If-Match), so an object
// replaced meanwhile fails the download instead of mixing two versions.
// Every answer must bring exactly the bytes its Content-Length says (a
// short body is retried by the client). An object whose ETag is its MD5
// (see content_md5.h) is hashed, and a mismatch fails the download: the
// first answer as it streams, later pieces in order as they land (see
// piece_hasher.h), beside the transfer, since one more pass over a finished
// 1 GiB file took as long as its whole ranged download. Any failure fails
// the whole download; the target then discards its file.
//
// Both block the calling thread until every worker has ended; the client is
// shared by the workers. Nothing is retried here beyond the client's own
// retries of each request.
//
// Watching and stopping a transfer from another thread:
//
//     s3::TransferProgress progress;            // one per transfer, outlives it
//     std::atomic<bool> cancel{false};
//     s3::UploadOptions options;                // or DownloadOptions
//     options.progress = &progress;
//     options.cancel = &cancel;
//     // worker thread: outcome = s3::uploadFile(client, bucket, key, path, options);
//     // any thread, any time: progress.bytesDone.load(), progress.bytesTotal.load()
//     // any thread: cancel = true;
//
// bytesTotal is -1 until it is known: the file's size once it is opened, or
// the object's size once the first answer of a download arrives. bytesDone
// counts only what is confirmed: the bytes of each part the server answered
// 200 for (of a single PutObject when it completes), the bytes of each piece
// of a download once all of it is written into the target. A retried part
// or piece counts once, when it ends, so bytesDone only grows; on success it
// ends at exactly bytesTotal.
//
// Once cancel is true no new part or piece starts and those in flight are
// abandoned within about a second; the transfer then answers Canceled: an
// upload after aborting its multipart upload once (no part stays stored), a
// download leaving the target to discard its file. A single PutObject (at
// most one small part's size) is not abandoned once it is sent, since the
// server might still store it: it ends on its own. A cancel that comes after
// the last part, before the upload is completed, still aborts it; one that
// comes after that is too late and the outcome is Completed. A failure
// before the cancel stays the outcome (Failed).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "s3/client.h"
#include "s3/part_plan.h"

namespace s3 {

enum class TransferStatus { Completed, Failed, Canceled };

// An upload's parts at once: one worker per part, at most this many. Each
// holds only libcurl's buffers, never a part, so memory stays bounded.
inline constexpr int kUploadWorkers = 16;
inline constexpr int kDownloadWorkers = 8;
// Objects up to this size are fetched by one GET; larger ones in pieces of it.
inline constexpr int64_t kDownloadPieceSize = 8 * kMiB;

// Shared by a running transfer and its watchers; see the usage note above.
// A transfer that is one of many (a file of a folder) names the progress of
// the whole as `sum`: each byte confirmed is counted there too.
struct TransferProgress {
    std::atomic<int64_t> bytesDone{0};
    std::atomic<int64_t> bytesTotal{-1};  // -1: not known yet
    TransferProgress* sum = nullptr;
};

struct TransferOutcome {
    TransferStatus status = TransferStatus::Failed;
    Error lastError;      // why it did not complete
    int peakInFlight = 0;  // the most requests that ran at once
    bool ok() const { return status == TransferStatus::Completed; }
};

struct UploadOptions {
    UploadHeaders headers;  // sent with the PutObject or the multipart initiate
    int workers = kUploadWorkers;               // the most parts in flight at once
    const std::atomic<bool>* cancel = nullptr;  // see the usage note above
    TransferProgress* progress = nullptr;       // null: not reported
};

TransferOutcome uploadFile(const Client& client, const std::string& bucket, const std::string& key,
                           const std::string& path, const UploadOptions& options = {});
// The same from a file the caller opened (and keeps open until it returns),
// for a file that must be reached in a way of the caller's own.
TransferOutcome uploadOpenFile(const Client& client, const std::string& bucket, const std::string& key, int fd,
                               const UploadOptions& options = {});

// The destination of a download, implemented by the caller.
class DownloadTarget {
public:
    virtual ~DownloadTarget() = default;
    // Called once, when the first answer is known to be a success and before
    // any byte is written: create the destination. False (the target keeps
    // the reason) ends the download.
    virtual bool open(const ObjectInfo& object) = 0;
    // After a successful open(): a descriptor the download may pwrite() into
    // and pread() back from (to check what it wrote).
    virtual int fd() const = 0;
};

struct DownloadOptions {
    int workers = kDownloadWorkers;
    int64_t pieceSize = kDownloadPieceSize;
    const std::atomic<bool>* cancel = nullptr;  // see the usage note above
    TransferProgress* progress = nullptr;       // null: not reported
};

struct DownloadOutcome : TransferOutcome {
    bool targetRefused = false;  // the target's open() failed: its own reason stands
    ObjectInfo object;           // of the first answer (totalSize: the object's size)
};

DownloadOutcome downloadObject(const Client& client, const std::string& bucket, const std::string& key,
                               DownloadTarget& target, const DownloadOptions& options = {});

}  // namespace s3
