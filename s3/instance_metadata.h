// The temporary credentials of an EC2 instance's role, from the instance
// metadata service, with the session-token handshake (IMDSv2):
//
//   PUT BASE/latest/api/token                      X-aws-ec2-metadata-token-ttl-seconds: 21600
//   GET BASE/latest/meta-data/iam/security-credentials/       -> the role's name
//   GET BASE/latest/meta-data/iam/security-credentials/ROLE   -> AccessKeyId, SecretAccessKey, Token, Expiration
//
// the GETs carrying the metadata token in X-aws-ec2-metadata-token. Each
// request has kRequestTimeoutMs, connecting included, and kTries tries (a
// second one after no answer or a 5xx). The metadata token is as secret as
// the credentials it gives: no error message names it, nor any key; the
// messages name the service's address and the role.
//
// BASE is kDefaultAddress, or what metadataAddress() accepts: the metadata
// service is reached over plain http, so only its own link-local addresses
// and this machine's loopback (a local stand-in, a test) are taken, never a
// host that a network could impersonate. Callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "s3/credentials_source.h"

namespace s3::imds {

inline constexpr const char* kDefaultAddress = "http://169.254.169.254";
inline constexpr long kRequestTimeoutMs = 1000;
inline constexpr int kTries = 2;
inline constexpr int kTokenLifeSeconds = 21600;

// "http://HOST[:PORT]" for http:// followed by 169.254.169.254, [fd00:ec2::254],
// 127.x.x.x or [::1] and an optional port; nullopt for anything else.
std::optional<std::string> metadataAddress(std::string_view url);

Outcome<ExpiringCredentials> fetchCredentials(const std::string& base);

// The credentials document; nullopt unless it is a flat JSON object whose
// Code (when present) is "Success" and that has AccessKeyId,
// SecretAccessKey, Token and an Expiration parseExpiration reads.
std::optional<ExpiringCredentials> parseCredentials(std::string_view json);

}  // namespace s3::imds
