#include "storage/background_transfers.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace {

// Process-wide, so that a registry made after another one (the plug-in
// stopped and started again) never hands out an ID that was already used.
uint64_t NextTransferId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

// The work's own end; whatever it throws ends it as failed, since a thread
// that lets an exception out ends the host's process.
TransferEnd RunGuarded(const TransferWork& work, const TransferWatch& watch) noexcept {
    try {
        return work(watch);
    } catch (const std::exception& failure) {
        return {TransferState::kFailed, std::string("Unexpected failure: ") + failure.what(), "-1"};
    } catch (...) {
        return {TransferState::kFailed, "Unexpected failure.", "-1"};
    }
}

}  // namespace

struct BackgroundTransfers::Transfer {
    uint64_t id = 0;
    uint64_t session = 0;
    TransferWork work;  // run once by a worker, then dropped
    std::string source;
    std::optional<CompletionScript> script;
    std::atomic<bool> cancel{false};
    TransferProgress progress;
    std::unique_ptr<FileTally> files;  // a folder transfer's
    Clock::time_point begun = Clock::now();

    // Guarded by the registry's lock:
    TransferState state = TransferState::kRunning;
    Clock::time_point ended;
    std::string message;
    std::string code;
    bool read = false;       // a snapshot after its end was taken
    bool forgotten = false;  // its session ended
};

BackgroundTransfers::BackgroundTransfers(int workers) : m_maxWorkers(static_cast<size_t>(std::max(workers, 1))) {}

BackgroundTransfers::~BackgroundTransfers() { stop(); }

std::optional<uint64_t> BackgroundTransfers::begin(uint64_t session, TransferRequest request) {
    auto transfer = std::make_shared<Transfer>();
    transfer->id = NextTransferId();
    transfer->session = session;
    transfer->work = std::move(request.work);
    transfer->source = std::move(request.source);
    transfer->script = std::move(request.script);
    if (request.countsFiles) transfer->files = std::make_unique<FileTally>();
    std::vector<std::thread> ended;
    std::optional<uint64_t> id;
    {
        std::lock_guard guard(m_lock);
        ended = takeEndedWorkers_locked();
        // Without any worker the work would never run.
        if (!m_stopping && (m_workers.size() < m_maxWorkers ? startWorker_locked() : true)) {
            m_transfers.emplace(transfer->id, transfer);
            m_queue.push_back(transfer);
            id = transfer->id;
        }
    }
    for (std::thread& worker : ended) worker.join();
    return id;
}

// A worker that cannot be started leaves the work to those there are.
bool BackgroundTransfers::startWorker_locked() {
    const uint64_t number = ++m_workersStarted;
    try {
        m_workers.emplace(number, std::thread(&BackgroundTransfers::workerLoop, this, number));
        return true;
    } catch (const std::system_error&) {
        return !m_workers.empty();
    }
}

std::vector<std::thread> BackgroundTransfers::takeEndedWorkers_locked() {
    std::vector<std::thread> ended;
    for (const uint64_t number : std::exchange(m_endedWorkers, {})) {
        const auto found = m_workers.find(number);
        ended.push_back(std::move(found->second));
        m_workers.erase(found);
    }
    return ended;
}

// A worker takes transfers in line until none waits, then ends: no thread of
// the plug-in stays in the host's process between transfers.
void BackgroundTransfers::workerLoop(uint64_t number) {
    std::unique_lock lock(m_lock);
    while (!m_queue.empty()) {
        std::shared_ptr<Transfer> transfer = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        runOne(transfer);
        lock.lock();
    }
    if (!m_stopping) m_endedWorkers.push_back(number);  // stop() joins every worker itself
}

void BackgroundTransfers::runOne(const std::shared_ptr<Transfer>& transfer) {
    TransferEnd end{TransferState::kCancelled};
    if (!transfer->cancel.load()) {
        end = RunGuarded(transfer->work, {&transfer->cancel, &transfer->progress, transfer->files.get()});
    }
    // What the work holds (a client, its names) goes now, outside the lock.
    transfer->work = nullptr;
    std::lock_guard guard(m_lock);
    finish_locked(*transfer, std::move(end));
}

void BackgroundTransfers::finish_locked(Transfer& transfer, TransferEnd end) {
    transfer.state = end.state;
    transfer.message = std::move(end.message);
    transfer.code = std::move(end.code);
    transfer.ended = Clock::now();
    if (transfer.script && !transfer.forgotten && !m_stopping) {
        m_scriptStarts.push_back({transfer.session, transfer.id, *transfer.script});
    }
    m_changed.notify_all();
}

std::shared_ptr<BackgroundTransfers::Transfer> BackgroundTransfers::find_locked(uint64_t session,
                                                                                uint64_t id) const {
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end() || found->second->session != session) return nullptr;
    return found->second;
}

TransferSnapshot BackgroundTransfers::snapshotMarkingRead_locked(Transfer& transfer) {
    const bool running = transfer.state == TransferState::kRunning;
    const std::chrono::duration<double> elapsed = (running ? Clock::now() : transfer.ended) - transfer.begun;
    TransferSnapshot snapshot{transfer.state,   transfer.progress.bytesDone.load(),
                              transfer.progress.bytesTotal.load(), elapsed.count(),
                              transfer.message, transfer.code, transfer.source};
    if (transfer.files) snapshot.files = transfer.files->counts();
    if (running || transfer.read) return snapshot;
    transfer.read = true;
    std::deque<uint64_t>& read = m_readBySession[transfer.session];
    read.push_back(transfer.id);
    if (read.size() > kReadTransfersKept) {
        m_transfers.erase(read.front());
        read.pop_front();
    }
    return snapshot;
}

std::optional<TransferSnapshot> BackgroundTransfers::status(uint64_t session, uint64_t id) {
    std::lock_guard guard(m_lock);
    const std::shared_ptr<Transfer> transfer = find_locked(session, id);
    if (!transfer) return std::nullopt;
    return snapshotMarkingRead_locked(*transfer);
}

std::optional<TransferSnapshot> BackgroundTransfers::wait(uint64_t session, uint64_t id,
                                                          std::chrono::milliseconds limit) {
    std::unique_lock lock(m_lock);
    const std::shared_ptr<Transfer> transfer = find_locked(session, id);
    if (!transfer) return std::nullopt;
    m_changed.wait_for(lock, limit, [&] {
        return transfer->state != TransferState::kRunning || transfer->forgotten;
    });
    // Its session ended meanwhile: the ID means nothing any more.
    if (transfer->forgotten) return std::nullopt;
    return snapshotMarkingRead_locked(*transfer);
}

bool BackgroundTransfers::cancel(uint64_t session, uint64_t id) {
    std::lock_guard guard(m_lock);
    const std::shared_ptr<Transfer> transfer = find_locked(session, id);
    if (!transfer) return false;
    if (transfer->state == TransferState::kRunning) transfer->cancel = true;
    return true;
}

std::vector<uint64_t> BackgroundTransfers::list(uint64_t session) const {
    std::lock_guard guard(m_lock);
    std::vector<uint64_t> ids;
    for (const auto& [id, transfer] : m_transfers) {
        if (transfer->session == session && !transfer->read) ids.push_back(id);
    }
    return ids;
}

void BackgroundTransfers::endSession(uint64_t session) {
    std::lock_guard guard(m_lock);
    for (auto at = m_transfers.begin(); at != m_transfers.end();) {
        Transfer& transfer = *at->second;
        if (transfer.session != session) {
            ++at;
            continue;
        }
        transfer.cancel = true;
        transfer.forgotten = true;
        at = m_transfers.erase(at);
    }
    m_readBySession.erase(session);
    std::erase_if(m_scriptStarts, [session](const ScriptStart& start) { return start.session == session; });
    m_changed.notify_all();  // a wait of the session ends
}

void BackgroundTransfers::stop() {
    std::map<uint64_t, std::thread> workers;
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        for (const auto& [id, transfer] : m_transfers) transfer->cancel = true;
        m_scriptStarts.clear();
        workers = std::move(m_workers);
        m_workers.clear();
        m_endedWorkers.clear();
    }
    // The workers end the transfers waiting in line as cancelled, then leave.
    for (auto& [number, worker] : workers) worker.join();
}

std::vector<ScriptStart> BackgroundTransfers::takeScriptStarts() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_scriptStarts, {});
}
