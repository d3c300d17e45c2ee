// What fmhost does as the host while the plug-in's calls run: the Idle
// message and the script starts the plug-in asks for.
//
// When the plug-in's options string asks for Idle, IdleLoop sends it from
// fmhost's main thread: every kIdleInterval while a statement or the
// sessions' scripts run (they run meanwhile on a thread the loop keeps for
// them), and once after each. After each Idle it takes the script starts the plug-in
// made through the record's callback (fmx::host::ScriptStart) and prints
// them, one per line, or keeps them for the caller to print later
// (run --sessions prints them after the sessions' output). Without Idle,
// work runs on the calling thread and nothing is sent.
#pragma once

#include "fmx/host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace fmhost {

inline constexpr std::chrono::milliseconds kIdleInterval{50};

class IdleLoop {
public:
    // sendIdle: one Idle message; empty when the plug-in asked for none.
    // out: where script starts are printed; null: they are kept.
    IdleLoop(std::function<void()> sendIdle, std::ostream* out, bool json);
    ~IdleLoop();
    IdleLoop(const IdleLoop&) = delete;
    IdleLoop& operator=(const IdleLoop&) = delete;

    // Runs `work` to its end and throws what it threw.
    void runWhileIdling(const std::function<void()>& work);
    // One Idle message, then the script starts it brought.
    void tick();
    // Those kept, in the order they came, each handed over once.
    std::vector<fmx::host::ScriptStart> takeKept();

private:
    void workerLoop();

    std::function<void()> m_sendIdle;
    std::ostream* m_out;
    bool m_json;
    std::vector<fmx::host::ScriptStart> m_kept;
    std::thread m_worker;  // started by the first work

    std::mutex m_lock;
    // Written under m_lock; the two atomics are also read without it while
    // a side looks for the other before it sleeps.
    std::condition_variable m_changed;  // work handed over, work done, quitting
    std::atomic<const std::function<void()>*> m_work{nullptr};  // the work running or to run
    std::exception_ptr m_failure;
    std::atomic<bool> m_quitting{false};
};

}  // namespace fmhost
