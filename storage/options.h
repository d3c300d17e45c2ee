// The options text of STVN_UseCredentials: "key=value" items split at ";".
//
// parseOptions reads five keys, case-insensitively:
//   region=NAME      the region for later clients; the first region item wins
//                    and its value is the second "="-component, unchanged;
//   endpoint=URL     scheme (http or https), host and optional port of an
//                    S3-compatible service; nothing else is allowed in it;
//   addressing=path|virtual  how buckets are addressed (path by default with
//                    an endpoint, virtual without);
//   token=TEXT       a session token for temporary credentials;
//   cafile=PATH      a PEM file of CA certificates that HTTPS peers are
//                    checked against instead of the system's (a private S3
//                    service with its own CA); whether it can be read is
//                    for the authentication to find out.
// and, for a sign-in without keys and for an assumed role, the keys of
// credential_sources.h, which checks them: profile, credentialsfile,
// configfile, source, imds, assumerole, externalid, sessionname, duration
// and stsendpoint.
// For all but region the value is everything after the first
// "=", the first item of a key wins, and an empty value counts as not given.
// Other keys, and items without "=", are ignored. An invalid endpoint or
// addressing value makes the whole text invalid: `error` then says why
// (never echoing the value, which may carry a password).
//
// maskOptionsForLog gives the text to write into the log: token and
// externalid values and any user information of an endpoint, stsendpoint
// or imds address replaced by "********".
#pragma once

#include "storage/text.h"

#include <optional>
#include <string>
#include <string_view>

struct CredentialOptions {
    std::string region;    // empty: none named
    std::string endpoint;  // normalised "scheme://host[:port]"; empty: AWS
    std::optional<bool> virtualAddressing;  // not given: the default for the endpoint
    std::string token;     // empty: none
    std::string caFile;    // as given; empty: the system's CA certificates
    // As given; empty: not given.
    std::string profile;
    std::string credentialsFile;
    std::string configFile;
    std::string source;
    std::string imds;
    std::string assumeRole;
    std::string externalId;
    std::string sessionName;
    std::string duration;
    std::string stsEndpoint;
    std::string error;     // non-empty: the text is invalid

    bool valid() const { return error.empty(); }
    bool usesVirtualAddressing() const {
        return virtualAddressing.value_or(endpoint.empty());
    }
};

CredentialOptions parseOptions(const OptionalText& options);

// Answers the endpoint as the client takes it ("http://host:port", the
// scheme's default port left out), or nullopt when it is not http(s)://host[:port].
std::optional<std::string> normaliseEndpoint(std::string_view url);

std::string maskOptionsForLog(std::string_view options);
