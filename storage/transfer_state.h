// How a transfer ends, and how another thread watches and stops it.
//
// A transfer reports its end as a TransferEnd: done, failed (with the
// message and code of the error record) or cancelled. While it runs, a
// watcher reads its TransferProgress (bytes confirmed by the server, only
// ever growing, and the total once known) and may set its cancel flag; both are shared by the
// transfer and its watchers and must outlive the transfer. A TransferWatch
// with null members watches nothing and cannot stop anything, which is what
// a foreground call uses. A folder transfer also counts its files in a
// FileTally, which its watchers read the same way.
#pragma once

#include "s3/transfer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class TransferState { kRunning, kDone, kFailed, kCancelled };

// Every member has a default, so that {TransferState::kDone} says it all.
struct TransferEnd {
    TransferState state = TransferState::kFailed;
    std::string message{};  // kFailed: why, for the error record
    std::string code{};     // kFailed: the record's code
    // A download that made and entered its folder: the folder's real path.
    std::optional<std::string> enteredFolder{};
};

// Counted by the S3 layer: only what the server confirmed (s3/transfer.h).
using TransferProgress = s3::TransferProgress;

// A file of a folder transfer that was not transferred, named by its key:
// one that failed (message and code as an error record has them), or an
// entry that is no file to transfer (message: why; code empty).
struct FileProblem {
    std::string key;
    std::string message;
    std::string code{};
};

struct FileCounts {
    int64_t total = 0;      // the files to transfer, once known
    int64_t done = 0;       // of them: transferred, or unchanged and left as they were
    int64_t unchanged = 0;  // of the done ones: left as they were
    std::vector<FileProblem> failed;
    std::vector<FileProblem> ignored;
};

// The files of a folder transfer as they end; any thread.
class FileTally {
public:
    void setTotal(int64_t files);
    void countDone(bool unchanged);
    void countFailed(FileProblem problem);
    void countIgnored(FileProblem problem);
    FileCounts counts() const;

private:
    mutable std::mutex m_lock;
    FileCounts m_counts;  // guarded by m_lock
};

struct TransferWatch {
    const std::atomic<bool>* cancel = nullptr;
    TransferProgress* progress = nullptr;
    FileTally* files = nullptr;  // a folder transfer's; else null
};

inline bool isCancelled(const TransferWatch& watch) { return watch.cancel && watch.cancel->load(); }
