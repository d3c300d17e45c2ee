#include "idle_loop.h"

#include "output.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace fmhost {

IdleLoop::IdleLoop(std::function<void()> sendIdle, std::ostream* out, bool json)
    : m_sendIdle(std::move(sendIdle)), m_out(out), m_json(json) {}

void IdleLoop::runWhileIdling(const std::function<void()>& work) {
    if (!m_sendIdle) {
        work();
        return;
    }
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        finished = true;
        ended.notify_one();
    });
    std::unique_lock waiting(lock);
    while (!ended.wait_for(waiting, kIdleInterval, [&] { return finished; })) {
        waiting.unlock();
        tick();
        waiting.lock();
    }
    waiting.unlock();
    worker.join();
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
