// Watches a running transfer's progress from a thread of its own, as a
// progress bar would: it samples bytesDone and bytesTotal until stopped,
// and can set the transfer's cancel flag once bytesDone reaches a mark.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "s3/transfer.h"

namespace s3_client_test {

struct ProgressSample {
    int64_t done;
    int64_t total;
};

class ProgressWatcher {
public:
    // cancelAt > 0: sets *cancel once bytesDone reaches it.
    explicit ProgressWatcher(const s3::TransferProgress& progress, std::atomic<bool>* cancel = nullptr,
                             int64_t cancelAt = 0);
    ~ProgressWatcher();
    ProgressWatcher(const ProgressWatcher&) = delete;
    ProgressWatcher& operator=(const ProgressWatcher&) = delete;

    // Ends the watching (with one last sample) and answers every sample.
    const std::vector<ProgressSample>& stop();

private:
    void watch();

    const s3::TransferProgress& m_progress;
    std::atomic<bool>* const m_cancel;
    const int64_t m_cancelAt;
    std::atomic<bool> m_stopping{false};
    std::vector<ProgressSample> m_samples;  // the watcher's own until stop() joins it
    std::thread m_thread;
};

// The samples never go back, the total once known stays `total`, and every
// figure short of the total is made of whole pieces (pieceSize each, the
// last one shorter): nothing is counted before its part or piece is
// confirmed. The last sample is the total.
::testing::AssertionResult grewInWholePiecesToTheTotal(const std::vector<ProgressSample>& samples,
                                                       int64_t pieceSize, int64_t total);

}  // namespace s3_client_test
