// How a transfer ends, and how another thread watches and stops it.
//
// A transfer reports its end as a TransferEnd: done, failed (with the
// message and code of the error record) or cancelled. While it runs, a
// watcher reads its TransferProgress (bytes confirmed by the server, only
// ever growing, and the total once known) and may set its cancel flag; both are shared by the
// transfer and its watchers and must outlive the transfer. A TransferWatch
// with null members watches nothing and cannot stop anything, which is what
// a foreground call uses.
#pragma once

#include "s3/transfer.h"

#include <atomic>
#include <optional>
#include <string>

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

struct TransferWatch {
    const std::atomic<bool>* cancel = nullptr;
    TransferProgress* progress = nullptr;
};
