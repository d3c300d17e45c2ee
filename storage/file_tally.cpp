/*
 * Keeps a transfer's file counts behind one lock, so threads can report while another reads.
 * counts() copies them whole, so its numbers and lists belong to one moment.
 */
#include "storage/transfer_state.h"

#include <utility>

void FileTally::setTotal(int64_t files) {
    std::lock_guard guard(m_lock);
    m_counts.total = files;
}

void FileTally::countDone(bool unchanged) {
    std::lock_guard guard(m_lock);
    ++m_counts.done;
    // Also counted in done, never instead of it.
    if (unchanged) ++m_counts.unchanged;
}

void FileTally::countFailed(FileProblem problem) {
    std::lock_guard guard(m_lock);
    m_counts.failed.push_back(std::move(problem));
}

void FileTally::countIgnored(FileProblem problem) {
    std::lock_guard guard(m_lock);
    m_counts.ignored.push_back(std::move(problem));
}

FileCounts FileTally::counts() const {
    std::lock_guard guard(m_lock);
    return m_counts;
}
