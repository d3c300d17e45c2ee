// What fmhost does as the host while the plug-in's calls run: the Idle
// message and the script starts the plug-in asks for.
//
// When the plug-in's options string asks for Idle, IdleLoop sends it from
// fmhost's main thread: every kIdleInterval while a statement or the
// sessions' scripts run (they run on threads of their own meanwhile), and
// once after each. After each Idle it takes the script starts the plug-in
// made through the record's callback (fmx::host::ScriptStart) and prints
// them, one per line, or keeps them for the caller to print later
// (run --sessions prints them after the sessions' output). Without Idle,
// work runs on the calling thread and nothing is sent.
#pragma once

#include "fmx/host.h"

#include <chrono>
#include <functional>
#include <ostream>
#include <vector>

namespace fmhost {

inline constexpr std::chrono::milliseconds kIdleInterval{50};

class IdleLoop {
public:
    // sendIdle: one Idle message; empty when the plug-in asked for none.
    // out: where script starts are printed; null: they are kept.
    IdleLoop(std::function<void()> sendIdle, std::ostream* out, bool json);

    // Runs `work` to its end and throws what it threw.
    void runWhileIdling(const std::function<void()>& work);
    // One Idle message, then the script starts it brought.
    void tick();
    // Those kept, in the order they came, each handed over once.
    std::vector<fmx::host::ScriptStart> takeKept();

private:
    std::function<void()> m_sendIdle;
    std::ostream* m_out;
    bool m_json;
    std::vector<fmx::host::ScriptStart> m_kept;
};

}  // namespace fmhost
