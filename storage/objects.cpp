// Copy, deletion and presigned links of single objects.
#include "storage/object_options.h"
#include "storage/presign.h"
#include "storage/sv_funcs.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <span>

namespace {

constexpr std::string_view kBlankBucket = "Bucket ID is blank or invalid.";
constexpr std::string_view kBlankKey = "Object ID is blank or invalid.";

bool anyBlank(const OptionalText& first, const OptionalText& second) {
    return isBlank(first) || isBlank(second);
}

// The method of a link, upper-cased; nullopt for any but the four.
std::optional<std::string> linkMethod(const OptionalText& method) {
    // An absent method becomes the empty text, which matches none of the four and is refused like
    // any wrong word. "put" comes back as "PUT".
    const std::string upper = upperAscii(method.value_or(""));
    for (std::string_view known : {"GET", "PUT", "HEAD", "DELETE"}) {
        if (upper == known) return upper;
    }
    return std::nullopt;
}

// Why a link of this method cannot take these options; empty when it can. A
// PUT link signs its content type, so its uploader must send exactly that
// one; no other option means anything to a link that the signature could hold.
std::string linkOptionsProblem(const ObjectOptions& options, const std::string& method) {
    constexpr std::string_view kPutKeys[] = {"contenttype"};
    const bool put = method == "PUT";
    // For other methods than PUT the list is empty, so the first key given is refused, contenttype
    // included.
    const std::string refused = firstKeyNotIn(options, put ? std::span(kPutKeys) : std::span<const std::string_view>());
    if (refused.empty()) return {};
    const std::string option = "The option " + quotedPiece(refused);
    if (put) return option + " cannot be used with a link: a PUT link takes contenttype only.";
    return option + " cannot be used with a " + method + " link, which takes no options.";
}

}  // namespace

// Turns minutes into the seconds a link is signed for. From kDefaultPresignMinutes upwards the
// answer stays at kMaxPresignSeconds. The callers here refuse zero and negative minutes beforehand
// through requirePositiveMinutes.
int64_t presignExpirySeconds(int32_t minutes) {
    if (minutes >= kDefaultPresignMinutes) return kMaxPresignSeconds;
    // Widened before the multiplication, so the product is computed in 64 bits.
    return int64_t{minutes} * 60;
}

std::string maskLinkForLog(std::string_view link) {
    // The names include their "=", so the value starts right where a match ends.
    constexpr std::array<std::string_view, 2> kSecrets{"X-Amz-Signature=", "X-Amz-Security-Token="};
    std::string masked(link);
    for (std::string_view name : kSecrets) {
        // Goes on from just after the start of the last match, so the same one is not found again;
        // a name that occurs twice is masked twice.
        for (size_t at = masked.find(name); at != std::string::npos;
             at = masked.find(name, at + 1)) {
            const size_t start = at + name.size();
            // The value ends at the next "&", or at the end of the link when it is the last
            // parameter: "X-Amz-Signature=abc&a=1" becomes "X-Amz-Signature=********&a=1".
            const size_t end = std::min(masked.find('&', start), masked.size());
            masked.replace(start, end - start, "********");
        }
    }
    return masked;
}

bool SvFuncs::copyObjectFromSourceBucket(const OptionalText& sourceBucket,
                                         const OptionalText& sourceKey,
                                         const OptionalText& destinationBucket,
                                         const OptionalText& destinationKey) {
    constexpr std::string_view source = "copyObject";
    // Drops the error of an earlier call, so what m_error holds afterwards belongs to this copy.
    m_error.clearError();
    // Callers know an unauthenticated copy by its empty source.
    if (!requireCredentials("-400", "")) return false;
    // The blank checks must come before the limits below, which read the optional texts with * and
    // need them present.
    if (anyBlank(sourceBucket, destinationBucket)) {
        m_error.setError("Source or destination folder ID is missing.", "-4", source);
        return false;
    }
    if (anyBlank(sourceKey, destinationKey)) {
        m_error.setError("Source or destination object ID is missing.", "-4", source);
        return false;
    }
    // The chain stops at the first text that is over its limit, source before destination and
    // buckets before keys.
    if (!requireBucketWithinLimit(*sourceBucket, source) || !requireBucketWithinLimit(*destinationBucket, source) ||
        !requireKeyWithinLimit(*sourceKey, source) || !requireKeyWithinLimit(*destinationKey, source)) {
        return false;
    }
    const s3::Error error =
        makeClient(true).copyObject(*sourceBucket, *sourceKey, *destinationBucket, *destinationKey);
    // An s3::Error tests true when the request failed.
    if (error) {
        recordServiceError(error, "CopyObject");
        return false;
    }
    return true;
}

bool SvFuncs::deleteObject(const OptionalText& bucket, const OptionalText& key) {
    constexpr std::string_view source = "DeleteObject";
    m_error.clearError();
    // Stops at the first failed check, so a missing sign-in is reported before a bad bucket or
    // key. The texts are read with * only after their checks have passed.
    if (!requireCredentials("-400", source) || !requireBucket(bucket, kBlankBucket, source) ||
        !requireKey(key, kBlankKey, source)) {
        return false;
    }
    if (const s3::Error error = makeClient(true).deleteObject(*bucket, *key)) {
        recordServiceError(error, source);
        return false;
    }
    return true;
}

// Answers the link itself, or the text kErrorResult when a check fails. It takes no options and
// names no method, leaving that to the default of the presign request; getPresignedLink is the
// variant with both.
std::string SvFuncs::getPresignedURL(const OptionalText& bucket, const OptionalText& key,
                                     int32_t minutes) {
    constexpr std::string_view source = "GetPresignedURL";
    m_error.clearError();
    if (!requireLinkTexts(bucket, key, source)) return std::string(kErrorResult);
    if (!requirePositiveMinutes(minutes, source) || !requireCurrentCredentials(source)) {
        return std::string(kErrorResult);
    }
    // The current time is passed in, as the signature and the expiry count from it.
    return makeClient(true).presign({.bucket = *bucket, .key = *key, .expiresSeconds = presignExpirySeconds(minutes)},
                                    static_cast<int64_t>(std::time(nullptr)));
}

// The checks run from the cheap ones on the arguments to the state of the credentials, and the
// first failure sets the error and ends the call. Nothing is signed before method, minutes and
// options have been accepted.
std::string SvFuncs::getPresignedLink(const OptionalText& bucket, const OptionalText& key,
                                      const OptionalText& method, int32_t minutes,
                                      const OptionalText& options) {
    constexpr std::string_view source = "GetPresignedLink";
    m_error.clearError();
    if (!requireLinkTexts(bucket, key, source)) return std::string(kErrorResult);
    // Empty for an unknown method; it must be checked before *verb is read further down.
    const std::optional<std::string> verb = linkMethod(method);
    if (!verb) {
        m_error.setError("The method must be GET, PUT, HEAD or DELETE.", "-4", source);
        return std::string(kErrorResult);
    }
    if (!requirePositiveMinutes(minutes, source)) return std::string(kErrorResult);
    const ObjectOptions parsed = parseObjectOptions(options);
    // The options are judged against the method only if they parsed; otherwise the parser's own
    // message is the one reported.
    const std::string problem = parsed.valid() ? linkOptionsProblem(parsed, *verb) : parsed.error;
    if (!problem.empty()) {
        m_error.setError(problem, "-4", source);
        return std::string(kErrorResult);
    }
    // Asked for after the texts are accepted, in addition to the plain credentials check that
    // requireLinkTexts makes first.
    if (!requireCurrentCredentials(source)) return std::string(kErrorResult);
    // contentType can be filled only for PUT, because linkOptionsProblem has refused the key for
    // the other methods.
    const std::string link = makeClient(true).presign({.method = *verb,
                                                       .bucket = *bucket,
                                                       .key = *key,
                                                       .expiresSeconds = presignExpirySeconds(minutes),
                                                       .contentType = parsed.headers.contentType},
                                                      static_cast<int64_t>(std::time(nullptr)));
    // An empty link is the client's sign that it could not build one; it is turned into an error
    // so that the caller does not get an empty text as a result.
    if (link.empty()) {
        m_error.setError("No link can be made for the region or endpoint of the sign-in.", "-4", source);
        return std::string(kErrorResult);
    }
    return link;
}

// Shared by both link functions. The chain stops at the first failure, and after true both texts
// may be read with *.
bool SvFuncs::requireLinkTexts(const OptionalText& bucket, const OptionalText& key, std::string_view source) {
    // A link made without credentials fails with a code of its own.
    return requireCredentials("-17000", source) &&
           requireBucket(bucket, "Object bucket is blank or invalid.", source) &&
           requireKey(key, "Object key is blank or invalid.", source);
}

bool SvFuncs::requirePositiveMinutes(int32_t minutes, std::string_view source) {
    // A link that has expired when it is made is of no use to anyone.
    if (minutes > 0) return true;
    // Zero is refused like a negative number, so presignExpirySeconds gets at least 1.
    m_error.setError("Expiry must be a positive number of minutes.", "-4", source);
    return false;
}
