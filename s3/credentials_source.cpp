/*
 * Hands out credentials, renews temporary ones ahead of their expiry, and parses the expiry times.
 * current() answers the stored set until its renewal time; from then on, or when
 * renewAfterExpired() is given the set still stored, the call goes through
 * renewUnlessRenewedSince(). m_lock guards the stored state and is held briefly, while m_renewing
 * admits one fetching thread at a time and is taken before m_lock. The attempt count read before
 * waiting shows a thread whether another has tried meanwhile.
 */
#include "s3/credentials_source.h"

#include <algorithm>
#include <ctime>

#include "s3/service_error.h"

namespace s3 {
namespace {

bool sameCredentials(const Credentials& a, const Credentials& b) {
    return a.accessKeyId == b.accessKeyId && a.secretKey == b.secretKey && a.sessionToken == b.sessionToken;
}

constexpr int kLastYear = 2200;  // the first year refused

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<SystemTime> parseExpiration(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS", then ".fraction" (dropped), then the zone.
    constexpr std::string_view kShape = "0000-00-00T00:00:00";
    if (text.size() < kShape.size()) return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
        // A '0' in the shape stands for any digit, other characters for themselves. The std::stoi
        // calls below rely on this: they see digits only and cannot throw.
        if (kShape[i] == '0' ? !allDigits(text.substr(i, 1)) : text[i] != kShape[i]) return std::nullopt;
    }
    std::string_view zone = text.substr(kShape.size());
    if (!zone.empty() && zone.front() == '.') {
        const size_t end = zone.find_first_not_of("0123456789", 1);
        // end == 1 is a point without digits, npos a fraction without a zone after it.
        if (end == 1 || end == std::string_view::npos) return std::nullopt;
        zone.remove_prefix(end);
    }
    if (zone != "Z" && zone != "+00:00") return std::nullopt;
    const auto number = [text](size_t at, size_t length) { return std::stoi(std::string(text.substr(at, length))); };
    std::tm utc{};
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(5, 2) - 1;
    utc.tm_mday = number(8, 2);
    utc.tm_hour = number(11, 2);
    utc.tm_min = number(14, 2);
    utc.tm_sec = number(17, 2);
    // The clock counts nanoseconds in 64 bits, so its years end in 2262;
    // no credentials live past this century anyway.
    if (utc.tm_year < 70 || utc.tm_year >= kLastYear - 1900 || utc.tm_mon > 11 || utc.tm_mday < 1 ||
        utc.tm_mday > 31 || utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60) {
        return std::nullopt;
    }
    // timegm reads the fields as UTC whatever the local zone, and carries a leap second, 60, into
    // the next minute.
    return std::chrono::system_clock::from_time_t(timegm(&utc));
}

// With no fetch function and no renewal time, fixed keys are never due, and renewAfterExpired()
// answers them unchanged.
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
        // A stored set that differs from the refused one has been renewed since that request was
        // signed, so it is answered without a fetch.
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
        // If ten threads read the count 4 and wait, the first fetches and makes it 5; the other
        // nine see the change and share its result, failure included.
        if (m_attempts != seen) {
            if (m_lastFailure) return {{}, *m_lastFailure};
            return {m_credentials, {}};
        }
    }
    // m_lock is not held here, so hasKeys() need not wait for a slow fetch.
    Outcome<ExpiringCredentials> fetched = m_fetch();
    std::lock_guard lock(m_lock);
    ++m_attempts;
    if (!fetched.ok()) {
        m_lastFailure = requestError("CredentialsNotRenewed", "The credentials of " + m_name +
                                                                  " could not be renewed: " + fetched.error.message);
        // The old credentials and their renewal time stay in place, so a later call that finds
        // them due tries again.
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
    // Half the remaining life caps the lead, so a short-lived set is not due the moment it
    // arrives: with 60 s left, renewal starts at most 30 s early. For an expiry already past, life
    // and lead are zero and the set is due at once.
    const auto ahead = std::min<SystemTime::duration>(kRenewAheadSeconds, life / 2);
    m_renewAt = *fresh.expiresAt - ahead;
}

bool CredentialsSource::due_locked() const { return m_renewAt && m_clock() >= *m_renewAt; }

}  // namespace s3
