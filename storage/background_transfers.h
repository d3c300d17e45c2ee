// BackgroundTransfers: the transfers that run while their sessions go on.
//
// One registry serves the whole process. begin() files a piece of work
// under a new ID for the calling session and hands it to a bounded pool of
// transfer workers (at most kTransferPoolWorkers threads, started as work
// arrives; each ends when no work waits); work beyond that waits in line
// and counts as running.
// The work gets a TransferWatch (a cancel flag and progress counters) and
// answers how it ended; it must not touch any session's engine, having
// copied what it needs when it was begun (transfer_jobs.h). An exception
// it lets out ends it as failed. A folder transfer (countsFiles) also gets
// a FileTally in its watch, and its snapshots carry the counts.
//
// IDs count up from 1 for the whole process and are never handed out twice,
// even across a restart of the registry. A transfer belongs to its
// session: every call names the session, and another session's transfer
// answers exactly as an ID that does not exist (nullopt, false).
//
// status() and wait() answer a snapshot. The first one taken after the
// transfer has ended marks it read: list() no longer names it, and it stays
// readable by its ID until the session ends or kReadTransfersKept transfers
// of the session were read after it. cancel() asks a running transfer to
// stop (one that waits in line ends without starting); on an ended one it
// changes nothing. endSession() cancels the session's running transfers
// and forgets all of its transfers at once, without waiting for them.
// stop() cancels every transfer, waits until each has ended and the
// workers are gone, and refuses new work; the destructor does the same.
//
// A transfer begun with a completion script queues one ScriptStart when it
// ends, unless its session has ended or the registry is stopping;
// takeScriptStarts() hands the queued ones over, each exactly once. The
// registry never starts a script itself: the host's thread does (see
// plugin/completion_scripts.h).
//
// Every member may be called from any thread.
#pragma once

#include "storage/transfer_state.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr int kTransferPoolWorkers = 4;
inline constexpr size_t kReadTransfersKept = 100;

using TransferWork = std::function<TransferEnd(const TransferWatch& watch)>;

struct CompletionScript {
    std::string script;
    std::string file;  // empty: the calling file
};

struct ScriptStart {
    uint64_t session = 0;
    uint64_t transferId = 0;
    CompletionScript script;
};

// What begin() files: the work, the source a failure names in its error
// record ("BeginUpload"), the script to start when it ends, and whether it
// moves a folder (its watch then counts the files, and so do its snapshots).
struct TransferRequest {
    TransferWork work;
    std::string source;
    std::optional<CompletionScript> script = std::nullopt;
    bool countsFiles = false;
};

struct TransferSnapshot {
    TransferState state = TransferState::kRunning;
    int64_t bytesDone = 0;
    int64_t bytesTotal = -1;  // -1: not known yet
    double secondsElapsed = 0;
    std::string message;  // kFailed: the error record's message, code and source
    std::string code;
    std::string source;
    std::optional<FileCounts> files = std::nullopt;  // a folder transfer's
};

class BackgroundTransfers {
public:
    explicit BackgroundTransfers(int workers = kTransferPoolWorkers);
    ~BackgroundTransfers();
    BackgroundTransfers(const BackgroundTransfers&) = delete;
    BackgroundTransfers& operator=(const BackgroundTransfers&) = delete;

    // The new transfer's ID; nullopt when stopping, or when no worker exists
    // and none can be started (the work is then dropped, never run here).
    std::optional<uint64_t> begin(uint64_t session, TransferRequest request);
    std::optional<TransferSnapshot> status(uint64_t session, uint64_t id);
    // Waits until the transfer has ended or `limit` has passed.
    std::optional<TransferSnapshot> wait(uint64_t session, uint64_t id, std::chrono::milliseconds limit);
    bool cancel(uint64_t session, uint64_t id);
    // In ID order: the running transfers and the ended ones not read yet.
    std::vector<uint64_t> list(uint64_t session) const;
    void endSession(uint64_t session);
    void stop();

    std::vector<ScriptStart> takeScriptStarts();

private:
    using Clock = std::chrono::steady_clock;
    struct Transfer;

    void workerLoop(uint64_t number);
    void runOne(const std::shared_ptr<Transfer>& transfer);
    void finish_locked(Transfer& transfer, TransferEnd end);
    // False when no worker runs and none can be started.
    bool startWorker_locked();
    // The workers that have ended, to be joined outside the lock.
    std::vector<std::thread> takeEndedWorkers_locked();
    std::shared_ptr<Transfer> find_locked(uint64_t session, uint64_t id) const;
    TransferSnapshot snapshotMarkingRead_locked(Transfer& transfer);

    const size_t m_maxWorkers;

    mutable std::mutex m_lock;
    // Guarded by m_lock:
    std::condition_variable m_changed;  // a transfer ended, a session ended
    std::map<uint64_t, std::shared_ptr<Transfer>> m_transfers;
    std::deque<std::shared_ptr<Transfer>> m_queue;
    std::map<uint64_t, std::deque<uint64_t>> m_readBySession;  // oldest read first
    std::vector<ScriptStart> m_scriptStarts;
    std::map<uint64_t, std::thread> m_workers;  // by their number; ended ones until joined
    std::vector<uint64_t> m_endedWorkers;
    uint64_t m_workersStarted = 0;
    bool m_stopping = false;
};
