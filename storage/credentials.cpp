// Authentication, the authentication test and the client recipe.
#include "logging/home_directory.h"
#include "storage/credential_sources.h"
#include "storage/options.h"
#include "storage/paths.h"
#include "storage/sv_funcs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace {

// The source name recorded with errors of the sign-in and of its helpers below.
constexpr std::string_view kSource = "UseCredentials";

// What the authentication settles about the service besides the keys.
struct ServiceSettings {
    // Both callers fill this struct by position, so the order of the fields must match theirs.
    std::string endpoint;
    bool virtualAddressing;
    std::string caFile;
};

// Builds the test client of the sign-in as well as the clients of makeClient, so the test reaches
// the service with the same endpoint, addressing and CA file as later requests.
s3::Client buildClient(const std::shared_ptr<s3::CredentialsSource>& credentials, const std::string& region,
                       const ServiceSettings& service, long requestTimeoutMs) {
    s3::ClientConfig config;
    // An empty region leaves the default of ClientConfig in place instead of overwriting it with
    // nothing.
    if (!region.empty()) config.region = region;
    config.endpoint = service.endpoint;
    config.virtualAddressing = service.virtualAddressing;
    config.caFile = service.caFile;
    config.requestTimeoutMs = requestTimeoutMs;
    return s3::Client(credentials, config);
}

// A regular file this process can open for reading. Non-blocking, so that a
// FIFO given by mistake cannot hang the host; it is then refused as not regular.
bool isReadableFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer is about the very file that was
    // opened. A directory opens for reading too and is turned away here.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

bool isKnownService(const std::string& service) {
    const std::string lowered = lowerAscii(service);
    return lowered == "s3" || lowered == "aws";
}

}  // namespace

// Runs the checks that need no network first, then fetches credentials and proves them with one
// request. The session's members change only after everything has passed, so a failed sign-in
// leaves the earlier one in force.
bool SvFuncs::useCredentialsForService(const OptionalText& service,
                                       const OptionalText& accessKeyId,
                                       const OptionalText& secretKey,
                                       const OptionalText& options,
                                       const FileMakerPathConverter& convert) {
    m_error.clearError();
    if (isBlank(service)) {
        m_error.setError("Service cannot be empty or null.", "-4", "useCredentials");
        return false;
    }
    if (!isKnownService(*service)) {
        m_error.setError("Invalid module specified.", "-1000", kSource);
        return false;
    }
    const CredentialOptions parsed = parseOptions(options);
    if (!parsed.valid()) {
        m_error.setError(parsed.error, "-4", kSource);
        return false;
    }
    // The require helpers record their own error before answering nullopt, so the caller only has
    // to stop.
    const std::optional<std::string> caFile = requireCaFile(parsed.caFile, convert);
    if (!caFile) return false;
    // Null keys become empty ones, which is what lets the options name a profile or another
    // source.
    const std::optional<SignIn> signIn =
        requireSignIn(accessKeyId.value_or(""), secretKey.value_or(""), parsed, *caFile, convert);
    if (!signIn) return false;
    // The keys are proven without the region: the test client keeps the
    // default one, so a region name the service does not know cannot fail it.
    const s3::Client testClient =
        buildClient(signIn->credentials, {}, {signIn->endpoint, signIn->virtualAddressing, *caFile}, 3000);
    // Keys that may not list buckets fail here, even if they could read a single one. The caller
    // gets this fixed message, not the service's own.
    if (!testClient.listBuckets().ok()) {
        m_error.setError("Failed to list buckets", "-400", kSource);
        return false;
    }
    // Nothing below can refuse any more. These members belong together: makeClient combines them,
    // so keys of one sign-in must not meet the endpoint of another.
    m_credentials = signIn->credentials;
    // May store an empty string, which makeClient treats like a region that was never set.
    m_region = signIn->region;
    m_endpoint = signIn->endpoint;
    m_virtualAddressing = signIn->virtualAddressing;
    m_caFile = *caFile;
    m_module = 1;
    return true;
}

// Has three answers: an empty string when no file was given, the local path of a readable file, or
// nullopt with the error recorded. Callers must test the optional, not the string.
std::optional<std::string> SvFuncs::requireCaFile(const std::string& given, const FileMakerPathConverter& convert) {
    if (given.empty()) return std::string();
    const std::optional<std::string> local = requireSignInPath(given, convert);
    if (local && !isReadableFile(*local)) {
        m_error.setError("The CA file named by cafile cannot be read: " + *local, "-4", kSource);
        return std::nullopt;
    }
    return local;
}

// Finds the profile files only when a profile will be read, so a sign-in with given keys cannot
// fail over them. Otherwise resolveSignIn receives empty ProfileFile values.
std::optional<SignIn> SvFuncs::requireSignIn(const std::string& accessKeyId, const std::string& secretKey,
                                             const CredentialOptions& options, const std::string& caFile,
                                             const FileMakerPathConverter& convert) {
    std::optional<ProfileFile> credentialsFile;
    std::optional<ProfileFile> configFile;
    if (readsProfile(accessKeyId, secretKey, options)) {
        credentialsFile = requireProfileFile(options.credentialsFile, "credentials", convert);
        // The config file is looked at only after the credentials file succeeded, so the first
        // error is not overwritten. A failure of either leaves configFile empty, and the one test
        // below covers both.
        configFile = credentialsFile ? requireProfileFile(options.configFile, "config", convert) : std::nullopt;
        if (!configFile) return std::nullopt;
    }
    SignInOutcome resolved = resolveSignIn(accessKeyId, secretKey, options, credentialsFile.value_or(ProfileFile{}),
                                           configFile.value_or(ProfileFile{}), caFile);
    if (!resolved.ok()) {
        m_error.setError(resolved.message, resolved.code, kSource);
        return std::nullopt;
    }
    // The move is written out because a member of a local object is not moved implicitly on
    // return.
    return std::move(resolved.signIn);
}

// Applies the path rules in order: requireLocalPath first turns the text into a local path or
// records why not, then the result is resolved against the session's current folder.
std::optional<std::string> SvFuncs::requireSignInPath(const std::string& given,
                                                      const FileMakerPathConverter& convert) {
    const std::optional<std::string> local = requireLocalPath(given, convert, kSource);
    if (!local) return std::nullopt;
    return resolveAgainst(*local, m_currentFolder);
}

// The flag in the result tells a file the options named (true) from the default one (false). With
// home "/home/fm" and defaultName "config", no given path yields "/home/fm/.aws/config" and false.
// An unknown home gives an empty path, not an error.
std::optional<ProfileFile> SvFuncs::requireProfileFile(const std::string& given, const char* defaultName,
                                                       const FileMakerPathConverter& convert) {
    if (given.empty()) {
        const std::string home = HomeDirectory();
        return ProfileFile{home.empty() ? std::string() : home + "/.aws/" + defaultName, false};
    }
    const std::optional<std::string> local = requireSignInPath(given, convert);
    if (!local) return std::nullopt;
    return ProfileFile{*local, true};
}

// Looks only at whether keys are present and does not ask for current ones. m_credentials is
// dereferenced unchecked, so it must not be null.
bool SvFuncs::requireCredentials(std::string_view code, std::string_view source) {
    if (m_credentials->hasKeys()) return true;
    m_error.setError("System not authenticated.", code, source);
    return false;
}

// Unlike requireCredentials, this asks the source for usable credentials, which can fail when
// temporary ones have to be renewed. That error is recorded as one of the service.
bool SvFuncs::requireCurrentCredentials(std::string_view source) {
    const s3::Outcome<s3::Credentials> current = m_credentials->current();
    if (current.ok()) return true;
    recordServiceError(current.error, source);
    return false;
}

bool SvFuncs::requireText(const OptionalText& text, std::string_view message,
                          std::string_view source) {
    if (!isBlank(text)) return true;
    m_error.setError(message, "-4", source);
    return false;
}

// The limit itself is still allowed, and size() counts bytes, so a character outside ASCII uses
// more than one.
bool SvFuncs::requireBucketWithinLimit(const std::string& bucket, std::string_view source) {
    if (bucket.size() <= kMaxBucketNameBytes) return true;
    m_error.setError("The bucket name is longer than " + std::to_string(kMaxBucketNameBytes) + " bytes.", "-4",
                     source);
    return false;
}

bool SvFuncs::requireKeyWithinLimit(const std::string& key, std::string_view source) {
    if (key.size() <= kMaxKeyBytes) return true;
    m_error.setError("The object key is longer than S3 allows (" + std::to_string(kMaxKeyBytes) +
                         " bytes of UTF-8).",
                     "-4", source);
    return false;
}

// The order matters: the text may be dereferenced only once requireText has found it present, and
// the short circuit ensures that.
bool SvFuncs::requireBucket(const OptionalText& bucket, std::string_view blankMessage,
                            std::string_view source) {
    return requireText(bucket, blankMessage, source) && requireBucketWithinLimit(*bucket, source);
}

bool SvFuncs::requireKey(const OptionalText& key, std::string_view blankMessage, std::string_view source) {
    return requireText(key, blankMessage, source) && requireKeyWithinLimit(*key, source);
}

// Without applyRegion the client keeps the default region, as the test client of the sign-in does.
s3::Client SvFuncs::makeClient(bool applyRegion, long requestTimeoutMs) const {
    const std::string region = applyRegion ? m_region.value_or("") : std::string();
    return buildClient(m_credentials, region, {m_endpoint, m_virtualAddressing, m_caFile},
                       requestTimeoutMs);
}

// Keeps the service's own message but gives every such error the code "-400".
void SvFuncs::recordServiceError(const s3::Error& error, std::string_view source) {
    m_error.setError(error.message, "-400", source);
}
