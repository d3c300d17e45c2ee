#include "s3/piece_scheduler.h"

#include <algorithm>

#include "s3/service_error.h"

namespace s3 {

PieceScheduler::PieceScheduler(int firstPiece, int pieceCount, const std::atomic<bool>* cancel)
    : m_pieceCount(pieceCount), m_cancel(cancel), m_firstPiece(firstPiece), m_nextPiece(firstPiece) {}

bool PieceScheduler::stopping_locked() {
    if (!m_firstError && m_cancel && m_cancel->load()) m_canceled = true;
    return m_canceled || static_cast<bool>(m_firstError);
}

std::optional<int> PieceScheduler::next() {
    std::lock_guard guard(m_lock);
    if (stopping_locked() || m_nextPiece >= m_pieceCount) return std::nullopt;
    ++m_inFlight;
    m_peakInFlight = std::max(m_peakInFlight, m_inFlight);
    return m_nextPiece++;
}

void PieceScheduler::finished(const Error& error) {
    std::lock_guard guard(m_lock);
    --m_inFlight;
    if (!error) {
        ++m_succeeded;
    } else if (stopping_locked()) {
        // Only what stopped the transfer first is kept.
    } else if (isCanceledError(error)) {
        m_canceled = true;
    } else {
        m_firstError = error;
    }
}

Error PieceScheduler::firstError() const {
    std::lock_guard guard(m_lock);
    return m_firstError;
}

bool PieceScheduler::canceled() const {
    std::lock_guard guard(m_lock);
    return m_canceled;
}

bool PieceScheduler::allSucceeded() const {
    std::lock_guard guard(m_lock);
    return m_succeeded == m_pieceCount - m_firstPiece;
}

int PieceScheduler::peakInFlight() const {
    std::lock_guard guard(m_lock);
    return m_peakInFlight;
}

void reportTotal(TransferProgress* progress, int64_t bytesTotal) {
    if (progress) progress->bytesTotal = bytesTotal;
}

void reportDone(TransferProgress* progress, int64_t bytes) {
    for (; progress; progress = progress->sum) progress->bytesDone += bytes;
}

}  // namespace s3
