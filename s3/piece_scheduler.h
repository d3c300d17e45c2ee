// Hands out the pieces of one transfer (parts of an upload, ranges of a
// download) to the workers, one at a time, under one lock.
//
// A worker asks next() for a piece, sends it, and reports finished() with
// its error (none on success). The first error, or the cancel flag, stops
// the handing out; pieces in flight end on their own (a canceled one with
// the canceled error). Whichever came first is what the transfer ended by:
// firstError() is empty once canceled() is true. Once every worker has
// ended, the caller reads firstError(), canceled(), allSucceeded() (a worker
// that died without reporting leaves a piece missing) and the peak number
// of pieces that were in flight together.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "s3/client.h"
#include "s3/transfer.h"

namespace s3 {

class PieceScheduler {
public:
    PieceScheduler(int firstPiece, int pieceCount, const std::atomic<bool>* cancel);

    std::optional<int> next();
    void finished(const Error& error);

    Error firstError() const;
    bool canceled() const;
    int peakInFlight() const;
    // Every piece was handed out and reported back without an error.
    bool allSucceeded() const;

private:
    // Notes a cancel flag that became true since the last look.
    bool stopping_locked();

    const int m_pieceCount;
    const std::atomic<bool>* const m_cancel;

    mutable std::mutex m_lock;
    // Guarded by m_lock:
    const int m_firstPiece;
    int m_nextPiece;
    int m_succeeded = 0;
    int m_inFlight = 0;
    int m_peakInFlight = 0;
    bool m_canceled = false;
    Error m_firstError;
};

// What the workers tell a transfer's watchers; nothing when progress is null.
void reportTotal(TransferProgress* progress, int64_t bytesTotal);
void reportDone(TransferProgress* progress, int64_t bytes);

}  // namespace s3
