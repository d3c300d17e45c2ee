/*
 * Turns the keys and options of a sign-in into a credentials source with a region, an endpoint and
 * an addressing style. resolveSignIn checks the options first, takes base credentials from a
 * profile, the instance or the given keys, applies the region and endpoint options over the
 * profile's, and last exchanges the base for a role's credentials if one is asked for. The helpers
 * dereference parsed options without testing them again, so the checks must run before them.
 * Instance and role credentials are fetched once here, and their source keeps the fetch function
 * along with that first result.
 */
#include "storage/credential_sources.h"

#include "s3/instance_metadata.h"
#include "s3/sts.h"
#include "storage/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Marks a refusal the caller can cure by changing options or profile files; kServiceCode marks a
// metadata or STS request that failed.
constexpr const char* kInputCode = "-4";
constexpr const char* kServiceCode = "-400";
constexpr size_t kMaxArn = 2048;

SignInOutcome refused(std::string message, const char* code) { return {{}, std::move(message), code}; }

// True for any source= text, even an unknown one; sourceOptionsProblem is what narrows it to
// "instance".
bool usesInstance(const CredentialOptions& options) { return !options.source.empty(); }

bool namesProfile(const CredentialOptions& options) {
    return !options.profile.empty() || !options.credentialsFile.empty() || !options.configFile.empty();
}

// STS names: `min` to `max` letters, digits and the marks given.
bool isStsName(std::string_view text, size_t min, size_t max, std::string_view marks) {
    // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
    return text.size() >= min && text.size() <= max && std::all_of(text.begin(), text.end(), [marks](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || marks.find(c) != std::string_view::npos;
           });
}

// Looks only at prefix, length and characters (visible ASCII, no spaces). Whether the role exists
// is left for STS to answer.
bool isRoleArn(std::string_view arn) {
    return arn.starts_with("arn:") && arn.size() <= kMaxArn &&
           std::all_of(arn.begin(), arn.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// from_chars skips no blanks and stops at the first character that is not part of the number, so
// the end must be compared too: "3600" gives 3600, while "3600s" and " 3600" give nothing.
std::optional<int> durationSeconds(std::string_view text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (seconds < s3::sts::kMinDurationSeconds || seconds > s3::sts::kMaxDurationSeconds) return std::nullopt;
    return seconds;
}

// Why the assumed role's options cannot be used; empty when they can.
std::string roleOptionsProblem(const CredentialOptions& options) {
    // Without a role the remaining role options are not looked at, so a malformed sessionname=
    // alone causes no refusal.
    if (options.assumeRole.empty()) return {};
    if (!isRoleArn(options.assumeRole)) {
        return "Invalid assumerole: give the ARN of a role (arn:aws:iam::ACCOUNT:role/NAME).";
    }
    if (!options.sessionName.empty() && !isStsName(options.sessionName, 2, 64, "+=,.@_-")) {
        return "Invalid sessionname: use 2 to 64 letters, digits and + = , . @ _ -.";
    }
    if (!options.externalId.empty() && !isStsName(options.externalId, 2, 1224, "+=,.@:/_-")) {
        return "Invalid externalid: use 2 to 1224 letters, digits and + = , . @ : / _ -.";
    }
    if (!options.duration.empty() && !durationSeconds(options.duration)) {
        return "Invalid duration: give whole seconds from 900 to 43200.";
    }
    if (!options.stsEndpoint.empty() && !normaliseEndpoint(options.stsEndpoint)) {
        return "Invalid stsendpoint: use http:// or https:// followed by a host and an optional port.";
    }
    return {};
}

// Why the options that name a source of a sign-in without keys cannot be
// used; empty when they can.
std::string sourceOptionsProblem(const CredentialOptions& options) {
    // Compared in lower case, so "Instance" is accepted as well.
    if (usesInstance(options) && lowerAscii(options.source) != "instance") {
        return "Invalid source: the only source is source=instance.";
    }
    if (usesInstance(options) && namesProfile(options)) {
        return "source=instance and a profile (profile=, credentialsfile=, configfile=) name two sources: give one.";
    }
    if (!options.imds.empty() && !usesInstance(options)) return "imds= goes with source=instance.";
    if (!options.imds.empty() && !s3::imds::metadataAddress(options.imds)) {
        return "Invalid imds: use http:// followed by 169.254.169.254, [fd00:ec2::254] or a loopback address, "
               "and an optional port.";
    }
    if (usesInstance(options) && !options.token.empty()) {
        return "token= cannot go with source=instance: the instance's credentials bring their own.";
    }
    // A role is assumed with other credentials. This runs only when no keys were given, so a
    // profile or the instance has to supply them.
    if (!options.assumeRole.empty() && !usesInstance(options) && !namesProfile(options)) {
        return "assumerole= needs keys, a profile or source=instance to assume the role with.";
    }
    return {};
}

// The credentials the sign-in starts from, with the region and endpoint
// their profile names.
SignInOutcome baseCredentials(const std::string& accessKeyId, const std::string& secretKey,
                              const CredentialOptions& options, const ProfileFile& credentialsFile,
                              const ProfileFile& configFile) {
    SignIn base;
    // Needs both keys to be empty, so given keys win over a profile.
    if (readsProfile(accessKeyId, secretKey, options)) {
        const std::string name = options.profile.empty() ? "default" : options.profile;
        const LoadedProfile loaded = loadProfile(name, credentialsFile, configFile);
        if (!loaded.ok()) return refused(loaded.error, kInputCode);
        const ProfileSettings& profile = loaded.settings;
        // A token= option replaces the profile's session token, while the key pair still comes
        // from the profile.
        const std::string token = options.token.empty() ? profile.sessionToken : options.token;
        base.credentials =
            std::make_shared<s3::CredentialsSource>(s3::Credentials{profile.accessKeyId, profile.secretKey, token});
        base.region = profile.region;
        base.endpoint = profile.endpointUrl;
        return {base, {}, {}};
    }
    if (accessKeyId.empty() && secretKey.empty() && usesInstance(options)) {
        // The dereference relies on sourceOptionsProblem having accepted imds=, which it does
        // under the same condition of two empty keys.
        const std::string address = options.imds.empty() ? s3::imds::kDefaultAddress
                                                          : *s3::imds::metadataAddress(options.imds);
        // Holds the address by value because the credentials source keeps this function after the
        // call has returned.
        s3::CredentialsFetch fetch = [address] { return s3::imds::fetchCredentials(address); };
        // Fetching at once makes an unreachable metadata service fail the sign-in itself; the
        // result then becomes the source's first credentials.
        s3::Outcome<s3::ExpiringCredentials> first = fetch();
        if (!first.ok()) {
            return refused("The credentials of source=instance could not be fetched: " + first.error.message,
                           kServiceCode);
        }
        base.credentials = std::make_shared<s3::CredentialsSource>("source=instance", fetch, std::move(first.value));
        return {base, {}, {}};
    }
    // Reached with keys given, or with no keys and no source named. The pair is taken as it
    // stands: a blank or half-given one is not refused here.
    base.credentials = std::make_shared<s3::CredentialsSource>(s3::Credentials{accessKeyId, secretKey, options.token});
    return {base, {}, {}};
}

// The role's credentials in exchange for those of `signIn`, which it then holds.
std::string assumeRole(const CredentialOptions& options, const std::string& caFile, SignIn& signIn) {
    s3::sts::AssumeRoleRequest request{options.assumeRole,
                                       options.sessionName.empty() ? kDefaultSessionName : options.sessionName,
                                       options.externalId, std::nullopt};
    if (!options.duration.empty()) request.durationSeconds = durationSeconds(options.duration);
    // The STS address is stsendpoint= if given, else the sign-in's own endpoint, else the AWS one
    // for the region. A custom storage endpoint is thus also asked for the role unless
    // stsendpoint= says otherwise.
    std::string endpoint = options.stsEndpoint.empty() ? signIn.endpoint : *normaliseEndpoint(options.stsEndpoint);
    if (endpoint.empty()) endpoint = s3::sts::awsEndpoint(lowerAscii(signIn.region));
    const s3::sts::Service service{endpoint, signIn.region, caFile};
    // Captures the base source itself, not its present keys, so each later call asks it for
    // current credentials. The capture is made before signIn.credentials is replaced below; taking
    // the new source instead would make it call itself.
    s3::CredentialsFetch fetch = [request, service, base = signIn.credentials]() -> s3::Outcome<s3::ExpiringCredentials> {
        const s3::Outcome<s3::Credentials> with = base->current();
        if (!with.ok()) return {{}, with.error};
        return s3::sts::assumeRole(request, with.value, service);
    };
    s3::Outcome<s3::ExpiringCredentials> first = fetch();
    if (!first.ok()) return "The role " + options.assumeRole + " could not be assumed: " + first.error.message;
    // Replaced only after the first exchange has worked; on failure signIn keeps its base
    // credentials.
    signIn.credentials =
        std::make_shared<s3::CredentialsSource>("assumerole=" + options.assumeRole, fetch, std::move(first.value));
    return {};
}

}  // namespace

bool readsProfile(const std::string& accessKeyId, const std::string& secretKey, const CredentialOptions& options) {
    return accessKeyId.empty() && secretKey.empty() && namesProfile(options);
}

SignInOutcome resolveSignIn(const std::string& accessKeyId, const std::string& secretKey,
                            const CredentialOptions& options, const ProfileFile& credentialsFile,
                            const ProfileFile& configFile, const std::string& caFile) {
    if (const std::string problem = roleOptionsProblem(options); !problem.empty()) return refused(problem, kInputCode);
    // With either key given, source= and profile options play no part in the sign-in, so they are
    // not checked either.
    if (accessKeyId.empty() && secretKey.empty()) {
        if (const std::string problem = sourceOptionsProblem(options); !problem.empty()) {
            return refused(problem, kInputCode);
        }
    }
    SignInOutcome outcome = baseCredentials(accessKeyId, secretKey, options, credentialsFile, configFile);
    if (!outcome.ok()) return outcome;
    SignIn& signIn = outcome.signIn;
    // Options override what the profile named. This must come before the role is assumed, since
    // the STS address and region are taken from signIn.
    if (!options.region.empty()) signIn.region = options.region;
    if (!options.endpoint.empty()) signIn.endpoint = options.endpoint;
    // Unless the option decides, virtual addressing is on without a custom endpoint and off with
    // one. It reads the final endpoint, so one named by a profile counts too.
    signIn.virtualAddressing = options.virtualAddressing.value_or(signIn.endpoint.empty());
    if (!options.assumeRole.empty()) {
        if (std::string failure = assumeRole(options, caFile, signIn); !failure.empty()) {
            return refused(std::move(failure), kServiceCode);
        }
    }
    return outcome;
}
