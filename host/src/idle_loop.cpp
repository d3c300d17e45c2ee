#include "idle_loop.h"

#include "output.h"

#include <utility>

namespace fmhost {
namespace {

// How long each side of a hand-over looks for the other before it sleeps:
// the statements of a script follow each other in microseconds, and a
// sleeping thread takes far longer than that to wake.
constexpr std::chrono::microseconds kSpin{200};

// Answers once `ready` holds, first spinning for up to kSpin, then on the
// condition variable (of `lock`'s mutex), woken up at least every `tick`
// to run `onTick` (none: no tick).
template <typename Ready>
void awaitHandOver(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready,
                   const std::function<void()>& onTick = {}) {
    lock.unlock();
    for (const auto until = std::chrono::steady_clock::now() + kSpin; std::chrono::steady_clock::now() < until;) {
        if (ready()) break;
    }
    lock.lock();
    while (!ready()) {
        if (!onTick) {
            changed.wait(lock);
            continue;
        }
        if (changed.wait_for(lock, kIdleInterval) == std::cv_status::timeout && !ready()) {
            lock.unlock();
            onTick();
            lock.lock();
        }
    }
}

}  // namespace

IdleLoop::IdleLoop(std::function<void()> sendIdle, std::ostream* out, bool json)
    : m_sendIdle(std::move(sendIdle)), m_out(out), m_json(json) {}

IdleLoop::~IdleLoop() {
    if (!m_worker.joinable()) return;
    {
        std::lock_guard guard(m_lock);
        m_quitting = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

// One thread runs every piece of work in turn: a thread per statement cost
// more than the statements of a long script themselves.
void IdleLoop::workerLoop() {
    std::unique_lock lock(m_lock);
    for (;;) {
        awaitHandOver(lock, m_changed, [this] { return m_quitting.load() || m_work.load(); });
        if (m_quitting) return;
        const std::function<void()>& work = *m_work.load();
        lock.unlock();
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_failure = failure;
        m_work = nullptr;
        m_changed.notify_all();
    }
}

void IdleLoop::runWhileIdling(const std::function<void()>& work) {
    if (!m_sendIdle) {
        work();
        return;
    }
    std::unique_lock lock(m_lock);
    if (!m_worker.joinable()) m_worker = std::thread(&IdleLoop::workerLoop, this);
    m_work = &work;
    m_changed.notify_all();
    awaitHandOver(lock, m_changed, [this] { return m_work.load() == nullptr; }, [this] { tick(); });
    const std::exception_ptr failure = std::exchange(m_failure, nullptr);
    lock.unlock();
    tick();
    if (failure) std::rethrow_exception(failure);
}

void IdleLoop::tick() {
    if (!m_sendIdle) return;
    m_sendIdle();
    for (fmx::host::ScriptStart& start : fmx::host::takeScriptStarts()) {
        if (m_out) {
            printScriptStart(*m_out, start, m_json);
        } else {
            m_kept.push_back(std::move(start));
        }
    }
}

std::vector<fmx::host::ScriptStart> IdleLoop::takeKept() { return std::exchange(m_kept, {}); }

}  // namespace fmhost
