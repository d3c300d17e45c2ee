// AWS STS AssumeRole: a role's temporary credentials in exchange for the
// caller's own.
//
// assumeRole POSTs Action=AssumeRole (form-encoded, API version 2011-06-15)
// to the service's endpoint, signed with SigV4 for the service "sts" and the
// region given (the body's SHA-256 signed with it, the caller's session
// token sent when it has one), retries transient failures as S3 requests
// are retried (retry.h), and answers the role's credentials with their
// expiry. A refusal answers the service's code and message, which name no
// secret. Callable from any thread.
#pragma once

#include <optional>
#include <string>

#include "s3/credentials_source.h"

namespace s3::sts {

inline constexpr int kMinDurationSeconds = 900;
inline constexpr int kMaxDurationSeconds = 43200;

struct AssumeRoleRequest {
    std::string roleArn;
    std::string sessionName;
    std::string externalId;               // empty: none sent
    std::optional<int> durationSeconds;   // nullopt: the role's default (an hour)
};

struct Service {
    std::string endpoint;  // "https://sts.us-east-1.amazonaws.com", or a local one
    std::string region;    // signed for; empty: us-east-1
    std::string caFile;    // empty: the system's CA certificates
};

// "https://sts.REGION.amazonaws.com" (".amazonaws.com.cn" for the cn- regions),
// us-east-1 for the empty region.
std::string awsEndpoint(const std::string& region);

// The form body of the request, each value percent-encoded.
std::string requestBody(const AssumeRoleRequest& request);

Outcome<ExpiringCredentials> assumeRole(const AssumeRoleRequest& request, const Credentials& with,
                                        const Service& service);

}  // namespace s3::sts
