// The storage engines of the host's sessions: one SvFuncs per session ID.
//
// FileMaker Server runs the scripts of many clients in one process, several
// at once, each under its own session ID; a desktop host has one session.
// Each session gets an engine of its own on first use (credentials, options,
// region, listing cache, error record), so one client's sign-in never
// reaches another's calls. acquire() finds or makes the engine under the
// registry's lock, held only for that, and answers a lease that holds the
// engine's own lock for as long as it lives: the calls of one session run
// one at a time, other sessions' calls run beside them. end() (the host's
// SessionShutdown) drops the engine; a call that still holds a lease keeps
// it alive until the call returns. What is truly process-wide (connections,
// the log file) is not here.
#pragma once

#include "storage/sv_funcs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class SessionEngines {
    struct Session {
        std::mutex lock;
        SvFuncs engine;
    };

public:
    class Lease {
    public:
        explicit Lease(std::shared_ptr<Session> session)
            : m_session(std::move(session)), m_lock(m_session->lock) {}
        SvFuncs& engine() const { return m_session->engine; }

    private:
        std::shared_ptr<Session> m_session;
        std::unique_lock<std::mutex> m_lock;
    };

    Lease acquire(uint64_t sessionId);
    void end(uint64_t sessionId);
    size_t count() const;

private:
    mutable std::mutex m_lock;
    std::map<uint64_t, std::shared_ptr<Session>> m_sessions;
};
