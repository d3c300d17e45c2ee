#include "tests/s3/client/progress_watcher.h"

#include <chrono>

namespace s3_client_test {

ProgressWatcher::ProgressWatcher(const s3::TransferProgress& progress, std::atomic<bool>* cancel, int64_t cancelAt)
    : m_progress(progress), m_cancel(cancel), m_cancelAt(cancelAt), m_thread([this] { watch(); }) {}

ProgressWatcher::~ProgressWatcher() { stop(); }

void ProgressWatcher::watch() {
    while (!m_stopping) {
        const ProgressSample sample{m_progress.bytesDone.load(), m_progress.bytesTotal.load()};
        m_samples.push_back(sample);
        if (m_cancel && m_cancelAt > 0 && sample.done >= m_cancelAt) *m_cancel = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    m_samples.push_back({m_progress.bytesDone.load(), m_progress.bytesTotal.load()});
}

const std::vector<ProgressSample>& ProgressWatcher::stop() {
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
    return m_samples;
}

::testing::AssertionResult grewInWholePiecesToTheTotal(const std::vector<ProgressSample>& samples,
                                                       int64_t pieceSize, int64_t total) {
    int64_t before = 0;
    bool totalKnown = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        const ProgressSample& sample = samples[i];
        const auto failure = [&] {
            return ::testing::AssertionFailure() << "sample " << i << " of " << samples.size() << " ("
                                                 << sample.done << " of " << sample.total << "): ";
        };
        if (sample.done < before) return failure() << "went back from " << before;
        if (sample.total == total) {
            totalKnown = true;
        } else if (totalKnown || sample.total != -1) {
            return failure() << "total is not " << total;
        }
        // Whole pieces, the short last one among them or not.
        const int64_t rest = sample.done % pieceSize;
        if (rest != 0 && rest != total % pieceSize) return failure() << "not whole pieces";
        before = sample.done;
    }
    if (samples.empty() || samples.back().done != total) {
        return ::testing::AssertionFailure() << "did not end at the total";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace s3_client_test
