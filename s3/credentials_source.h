// Where a client's credentials come from: fixed keys, or temporary
// credentials that a fetch renews before they expire.
//
// A Client keeps a shared CredentialsSource and asks current() before it
// signs each request, and every copy of the client (a transfer's workers, a
// background transfer that outlives the call that began it) shares the same
// source, so a transfer that runs for hours keeps signing with valid
// credentials. Temporary credentials are renewed when less than
// kRenewAheadSeconds of their life remains; credentials that live shorter
// than twice that are renewed when half their life is left, so a short-lived
// set is not fetched again for every request. When the service answers that
// the credentials expired all the same (a clock that is off), the client
// calls renewAfterExpired() once for that request.
//
// A renewal that fails fails the call that asked, with a message naming the
// source ("The credentials of source=instance could not be renewed: ...");
// the next call tries again.
//
// Every member may be called from many threads at once. Only one renewal
// runs at a time: the others wait for it and take its result, so a pool of
// workers that all find the credentials due causes one fetch, not one each.
// The fetch runs without the lock that current() reads under.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "s3/client.h"

namespace s3 {

using SystemTime = std::chrono::system_clock::time_point;

struct ExpiringCredentials {
    Credentials credentials;
    std::optional<SystemTime> expiresAt;  // nullopt: they do not expire
};

using CredentialsFetch = std::function<Outcome<ExpiringCredentials>()>;

// An expiry as the metadata service and STS write it, ISO 8601 in UTC:
// "2024-03-05T14:07:09Z", with or without a fraction of a second, "Z" or
// "+00:00"; nullopt for anything else.
std::optional<SystemTime> parseExpiration(std::string_view text);
using Clock = std::function<SystemTime()>;

class CredentialsSource {
public:
    static constexpr std::chrono::seconds kRenewAheadSeconds{300};

    // Fixed keys: never renewed.
    explicit CredentialsSource(Credentials fixed);
    // `first` as fetched at sign-in, renewed by `fetch`; `name` ("source=instance")
    // is what a failed renewal's message names.
    CredentialsSource(std::string name, CredentialsFetch fetch, ExpiringCredentials first,
                      Clock clock = std::chrono::system_clock::now);
    CredentialsSource(const CredentialsSource&) = delete;
    CredentialsSource& operator=(const CredentialsSource&) = delete;

    // The credentials to sign with now, renewed first when they are due.
    Outcome<Credentials> current();
    // The service refused `refused` as expired: renews unless another caller
    // has done so since they were handed out, and answers the new ones.
    Outcome<Credentials> renewAfterExpired(const Credentials& refused);
    bool renews() const { return static_cast<bool>(m_fetch); }
    // Whether a key and a secret are there to sign with.
    bool hasKeys() const;

private:
    // Runs one renewal unless one has run since attempt number `seen`; every
    // caller that waited for it answers its result.
    Outcome<Credentials> renewUnlessRenewedSince(uint64_t seen);
    void store_locked(ExpiringCredentials fresh);
    bool due_locked() const;

    const std::string m_name;
    const CredentialsFetch m_fetch;  // empty: fixed keys
    const Clock m_clock;
    std::mutex m_renewing;  // held for a whole renewal, fetch included

    mutable std::mutex m_lock;
    // Guarded by m_lock:
    Credentials m_credentials;
    std::optional<SystemTime> m_renewAt;  // nullopt: never
    uint64_t m_attempts = 0;              // renewals tried so far
    std::optional<Error> m_lastFailure;   // of the latest renewal, when it failed
};

}  // namespace s3
