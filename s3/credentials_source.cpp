#include "s3/credentials_source.h"

#include <algorithm>

#include "s3/service_error.h"

namespace s3 {
namespace {

bool sameCredentials(const Credentials& a, const Credentials& b) {
    return a.accessKeyId == b.accessKeyId && a.secretKey == b.secretKey && a.sessionToken == b.sessionToken;
}

}  // namespace

CredentialsSource::CredentialsSource(Credentials fixed) : m_credentials(std::move(fixed)) {}

CredentialsSource::CredentialsSource(std::string name, CredentialsFetch fetch, ExpiringCredentials first,
                                     Clock clock)
    : m_name(std::move(name)), m_fetch(std::move(fetch)), m_clock(std::move(clock)) {
    store_locked(std::move(first));  // nobody else can see the object yet
}

Outcome<Credentials> CredentialsSource::current() {
    uint64_t seen = 0;
    {
        std::lock_guard lock(m_lock);
        if (!due_locked()) return {m_credentials, {}};
        seen = m_attempts;
    }
    return renewUnlessRenewedSince(seen);
}

Outcome<Credentials> CredentialsSource::renewAfterExpired(const Credentials& refused) {
    uint64_t seen = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_fetch || !sameCredentials(m_credentials, refused)) return {m_credentials, {}};
        seen = m_attempts;
    }
    return renewUnlessRenewedSince(seen);
}

bool CredentialsSource::hasKeys() const {
    std::lock_guard lock(m_lock);
    return !m_credentials.accessKeyId.empty() && !m_credentials.secretKey.empty();
}

Outcome<Credentials> CredentialsSource::renewUnlessRenewedSince(uint64_t seen) {
    std::lock_guard renewing(m_renewing);
    {
        std::lock_guard lock(m_lock);
        if (m_attempts != seen) {
            if (m_lastFailure) return {{}, *m_lastFailure};
            return {m_credentials, {}};
        }
    }
    Outcome<ExpiringCredentials> fetched = m_fetch();
    std::lock_guard lock(m_lock);
    ++m_attempts;
    if (!fetched.ok()) {
        m_lastFailure = requestError("CredentialsNotRenewed", "The credentials of " + m_name +
                                                                  " could not be renewed: " + fetched.error.message);
        return {{}, *m_lastFailure};
    }
    m_lastFailure.reset();
    store_locked(std::move(fetched.value));
    return {m_credentials, {}};
}

void CredentialsSource::store_locked(ExpiringCredentials fresh) {
    m_credentials = std::move(fresh.credentials);
    m_renewAt.reset();
    if (!fresh.expiresAt) return;
    const auto life = std::max(*fresh.expiresAt - m_clock(), SystemTime::duration::zero());
    const auto ahead = std::min<SystemTime::duration>(kRenewAheadSeconds, life / 2);
    m_renewAt = *fresh.expiresAt - ahead;
}

bool CredentialsSource::due_locked() const { return m_renewAt && m_clock() >= *m_renewAt; }

}  // namespace s3
