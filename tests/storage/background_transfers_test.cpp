// The registry of background transfers with works of our own: a Gate holds
// a work until the test opens it or the transfer is cancelled, so every
// state can be reached at a moment the test chooses.
#include "storage/background_transfers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kSession = 7;
constexpr uint64_t kOtherSession = 8;
constexpr auto kLongEnough = 20s;  // a bound for waits that must not run out

// Works wait at the gate until it opens or their transfer is cancelled.
class Gate {
public:
    void open() {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

    // True when the gate opened, false when the cancel flag stopped the wait.
    bool pass(const TransferWatch& watch) {
        std::unique_lock lock(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        while (!m_open && !watch.cancel->load()) m_changed.wait_for(lock, 2ms);
        --m_waiting;
        return m_open;
    }

    void awaitWaiting(int count) {
        std::unique_lock lock(m_lock);
        ASSERT_TRUE(m_changed.wait_for(lock, kLongEnough, [&] { return m_waiting >= count; }));
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// Reports 40 of 100 bytes, then waits at the gate: done, or cancelled.
TransferRequest gated(Gate& gate, std::optional<CompletionScript> script = std::nullopt) {
    return {[&gate](const TransferWatch& watch) {
                watch.progress->bytesTotal = 100;
                watch.progress->bytesDone = 40;
                if (!gate.pass(watch)) return TransferEnd{TransferState::kCancelled};
                watch.progress->bytesDone = 100;
                return TransferEnd{TransferState::kDone};
            },
            "BeginUpload", std::move(script)};
}

TransferRequest ending(TransferEnd end) {
    return {[end](const TransferWatch&) { return end; }, "BeginDownload"};
}

TransferSnapshot awaitEnd(BackgroundTransfers& transfers, uint64_t session, uint64_t id) {
    const auto snapshot = transfers.wait(session, id, std::chrono::duration_cast<std::chrono::milliseconds>(kLongEnough));
    EXPECT_TRUE(snapshot);
    EXPECT_NE(snapshot ? snapshot->state : TransferState::kRunning, TransferState::kRunning);
    return snapshot.value_or(TransferSnapshot{});
}

TEST(BackgroundTransfers, IdsGrowAndAreNeverHandedOutTwiceEvenByANewRegistry) {
    std::vector<uint64_t> ids;
    for (int registry = 0; registry < 2; ++registry) {
        BackgroundTransfers transfers(2);
        for (int i = 0; i < 3; ++i) ids.push_back(*transfers.begin(kSession, ending({TransferState::kDone})));
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_GT(ids.front(), 0u);
}

TEST(BackgroundTransfers, AnotherSessionCannotSeeWaitForOrCancelATransfer) {
    BackgroundTransfers transfers;
    Gate gate;
    const uint64_t id = *transfers.begin(kSession, gated(gate));
    gate.awaitWaiting(1);
    EXPECT_FALSE(transfers.status(kOtherSession, id));
    EXPECT_FALSE(transfers.wait(kOtherSession, id, 1ms));
    EXPECT_FALSE(transfers.cancel(kOtherSession, id));
    EXPECT_TRUE(transfers.list(kOtherSession).empty());
    EXPECT_EQ(transfers.list(kSession), std::vector<uint64_t>{id});
    // The other session's cancel changed nothing.
    gate.open();
    EXPECT_EQ(awaitEnd(transfers, kSession, id).state, TransferState::kDone);
}

TEST(BackgroundTransfers, ASnapshotShowsTheProgressAndHowItEnded) {
    BackgroundTransfers transfers;
    Gate gate;
    const uint64_t id = *transfers.begin(kSession, gated(gate));
    gate.awaitWaiting(1);
    const TransferSnapshot running = *transfers.status(kSession, id);
    EXPECT_EQ(running.state, TransferState::kRunning);
    EXPECT_EQ(running.bytesDone, 40);
    EXPECT_EQ(running.bytesTotal, 100);
    gate.open();
    const TransferSnapshot done = awaitEnd(transfers, kSession, id);
    EXPECT_EQ(done.state, TransferState::kDone);
    EXPECT_EQ(done.bytesDone, 100);
    // The time stops at the end.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(transfers.status(kSession, id)->secondsElapsed, done.secondsElapsed);

    const uint64_t failing =
        *transfers.begin(kSession, ending({TransferState::kFailed, "Access Denied", "-400"}));
    const TransferSnapshot failed = awaitEnd(transfers, kSession, failing);
    EXPECT_EQ(failed.state, TransferState::kFailed);
    EXPECT_EQ(failed.message, "Access Denied");
    EXPECT_EQ(failed.code, "-400");
    EXPECT_EQ(failed.source, "BeginDownload");
}

TEST(BackgroundTransfers, AnExceptionOfTheWorkEndsItAsFailed) {
    BackgroundTransfers transfers;
    const uint64_t id = *transfers.begin(
        kSession, {[](const TransferWatch&) -> TransferEnd { throw std::runtime_error("disk gone"); }, "BeginUpload"});
    const TransferSnapshot failed = awaitEnd(transfers, kSession, id);
    EXPECT_EQ(failed.state, TransferState::kFailed);
    EXPECT_EQ(failed.message, "Unexpected failure: disk gone");
    EXPECT_EQ(failed.code, "-1");
}

TEST(BackgroundTransfers, AnEndedTransferLeavesTheListWhenFirstReadAndStaysReadable) {
    BackgroundTransfers transfers(1);
    Gate gate;
    const uint64_t id = *transfers.begin(kSession, ending({TransferState::kDone}));
    // One worker: once the next work waits at the gate, the first has ended.
    const uint64_t next = *transfers.begin(kSession, gated(gate));
    gate.awaitWaiting(1);
    EXPECT_EQ(transfers.list(kSession), (std::vector<uint64_t>{id, next}));
    EXPECT_EQ(transfers.status(kSession, id)->state, TransferState::kDone);  // the read
    EXPECT_EQ(transfers.list(kSession), std::vector<uint64_t>{next});
    EXPECT_EQ(transfers.status(kSession, id)->state, TransferState::kDone);
    gate.open();
}

TEST(BackgroundTransfers, AReadTransferIsForgottenOnceEnoughLaterOnesWereRead) {
    BackgroundTransfers transfers;
    std::vector<uint64_t> ids;
    for (size_t i = 0; i <= kReadTransfersKept; ++i) {
        ids.push_back(*transfers.begin(kSession, ending({TransferState::kDone})));
        awaitEnd(transfers, kSession, ids.back());
    }
    EXPECT_FALSE(transfers.status(kSession, ids.front()));
    EXPECT_TRUE(transfers.status(kSession, ids[1]));
    EXPECT_TRUE(transfers.status(kSession, ids.back()));
}

TEST(BackgroundTransfers, CancelStopsARunningTransferAndOneWaitingInLine) {
    BackgroundTransfers transfers(1);
    Gate gate;
    std::atomic<bool> queuedRan{false};
    const uint64_t running = *transfers.begin(kSession, gated(gate));
    const uint64_t queued = *transfers.begin(kSession, {[&](const TransferWatch&) {
                                                            queuedRan = true;
                                                            return TransferEnd{TransferState::kDone};
                                                        },
                                                        "BeginUpload"});
    gate.awaitWaiting(1);
    EXPECT_EQ(transfers.status(kSession, queued)->state, TransferState::kRunning);  // in line counts as running
    EXPECT_TRUE(transfers.cancel(kSession, queued));
    EXPECT_TRUE(transfers.cancel(kSession, running));
    EXPECT_EQ(awaitEnd(transfers, kSession, running).state, TransferState::kCancelled);
    EXPECT_EQ(awaitEnd(transfers, kSession, queued).state, TransferState::kCancelled);
    EXPECT_FALSE(queuedRan);
    // Cancelling an ended transfer changes nothing.
    EXPECT_TRUE(transfers.cancel(kSession, running));
    EXPECT_EQ(transfers.status(kSession, running)->state, TransferState::kCancelled);
}

TEST(BackgroundTransfers, NoMoreWorksRunAtOnceThanThePoolHasWorkers) {
    constexpr int kWorkers = 2;
    BackgroundTransfers transfers(kWorkers);
    std::atomic<int> atOnce{0};
    std::atomic<int> peak{0};
    std::vector<uint64_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(*transfers.begin(kSession, {[&](const TransferWatch&) {
                                                      const int now = ++atOnce;
                                                      int seen = peak.load();
                                                      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                                                      }
                                                      std::this_thread::sleep_for(10ms);
                                                      --atOnce;
                                                      return TransferEnd{TransferState::kDone};
                                                  },
                                                  "BeginUpload"}));
    }
    for (const uint64_t id : ids) EXPECT_EQ(awaitEnd(transfers, kSession, id).state, TransferState::kDone);
    EXPECT_EQ(peak.load(), kWorkers);
}

TEST(BackgroundTransfers, AWaitEndsAtItsLimitWhileTheTransferRuns) {
    BackgroundTransfers transfers;
    Gate gate;
    const uint64_t id = *transfers.begin(kSession, gated(gate));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(transfers.wait(kSession, id, 50ms)->state, TransferState::kRunning);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    EXPECT_EQ(transfers.list(kSession), std::vector<uint64_t>{id});  // a running one is not read
    gate.open();
}

TEST(BackgroundTransfers, AnEndedTransferQueuesItsScriptExactlyOnce) {
    BackgroundTransfers transfers;
    Gate gate;
    const uint64_t id = *transfers.begin(kSession, gated(gate, CompletionScript{"Upload Done", "Invoices"}));
    const uint64_t withoutScript = *transfers.begin(kSession, ending({TransferState::kDone}));
    awaitEnd(transfers, kSession, withoutScript);
    gate.awaitWaiting(1);
    EXPECT_TRUE(transfers.takeScriptStarts().empty());  // not before it ends
    gate.open();
    awaitEnd(transfers, kSession, id);
    const std::vector<ScriptStart> starts = transfers.takeScriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].session, kSession);
    EXPECT_EQ(starts[0].transferId, id);
    EXPECT_EQ(starts[0].script.script, "Upload Done");
    EXPECT_EQ(starts[0].script.file, "Invoices");
    EXPECT_TRUE(transfers.takeScriptStarts().empty());
}

TEST(BackgroundTransfers, EndingASessionCancelsAndForgetsItsTransfersAndTheirScripts) {
    BackgroundTransfers transfers;
    Gate gate;
    std::atomic<bool> sawCancel{false};
    const uint64_t running = *transfers.begin(
        kSession, {[&](const TransferWatch& watch) {
                       sawCancel = !gate.pass(watch);
                       return TransferEnd{TransferState::kCancelled};
                   },
                   "BeginUpload", CompletionScript{"Running Done", ""}});
    const uint64_t ended = *transfers.begin(kSession, {[](const TransferWatch&) { return TransferEnd{TransferState::kDone}; },
                                                       "BeginUpload", CompletionScript{"Ended Done", ""}});
    const uint64_t others = *transfers.begin(kOtherSession, ending({TransferState::kDone}));
    gate.awaitWaiting(1);
    transfers.wait(kSession, ended, 20s);
    transfers.endSession(kSession);
    // The session ID comes back for a new session, which sees none of them.
    EXPECT_FALSE(transfers.status(kSession, running));
    EXPECT_FALSE(transfers.status(kSession, ended));
    EXPECT_TRUE(transfers.list(kSession).empty());
    EXPECT_TRUE(transfers.takeScriptStarts().empty());
    EXPECT_EQ(awaitEnd(transfers, kOtherSession, others).state, TransferState::kDone);
    transfers.stop();  // waits for the cancelled work
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(transfers.takeScriptStarts().empty());
}

TEST(BackgroundTransfers, StopCancelsEveryTransferWaitsForAllAndRefusesNewOnes) {
    BackgroundTransfers transfers(2);
    Gate gate;
    std::vector<uint64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(*transfers.begin(kSession, gated(gate, CompletionScript{"Done", ""})));
    gate.awaitWaiting(2);
    transfers.stop();
    for (const uint64_t id : ids) EXPECT_EQ(transfers.status(kSession, id)->state, TransferState::kCancelled);
    EXPECT_TRUE(transfers.takeScriptStarts().empty());
    EXPECT_FALSE(transfers.begin(kSession, ending({TransferState::kDone})));
}

TEST(BackgroundTransfers, TheDestructorStopsRunningTransfers) {
    Gate gate;
    std::atomic<bool> sawCancel{false};
    {
        BackgroundTransfers transfers;
        transfers.begin(kSession, {[&](const TransferWatch& watch) {
                                       sawCancel = !gate.pass(watch);
                                       return TransferEnd{TransferState::kCancelled};
                                   },
                                   "BeginUpload"});
        gate.awaitWaiting(1);
    }
    EXPECT_TRUE(sawCancel);
}

}  // namespace
