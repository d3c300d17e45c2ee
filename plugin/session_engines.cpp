#include "plugin/session_engines.h"

SessionEngines::Lease SessionEngines::acquire(uint64_t sessionId) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard guard(m_lock);
        std::shared_ptr<Session>& slot = m_sessions[sessionId];
        if (!slot) slot = std::make_shared<Session>();
        session = slot;
    }
    // Waiting for the session's own lock must not hold up other sessions.
    return Lease(std::move(session));
}

void SessionEngines::end(uint64_t sessionId) {
    std::shared_ptr<Session> ended;
    {
        std::lock_guard guard(m_lock);
        auto found = m_sessions.find(sessionId);
        if (found == m_sessions.end()) return;
        ended = std::move(found->second);
        m_sessions.erase(found);
    }
    // The engine is freed here, outside the registry's lock, unless a call still holds it.
}

size_t SessionEngines::count() const {
    std::lock_guard guard(m_lock);
    return m_sessions.size();
}
