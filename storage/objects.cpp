// Copy, deletion and presigned links of single objects.
#include "storage/presign.h"
#include "storage/sv_funcs.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace {

constexpr std::string_view kBlankBucket = "Bucket ID is blank or invalid.";
constexpr std::string_view kBlankKey = "Object ID is blank or invalid.";

bool anyBlank(const OptionalText& first, const OptionalText& second) {
    return isBlank(first) || isBlank(second);
}

}  // namespace

int64_t presignExpirySeconds(int32_t minutes) {
    if (minutes >= kDefaultPresignMinutes) return kMaxPresignSeconds;
    return int64_t{minutes} * 60;
}

std::string maskLinkForLog(std::string_view link) {
    constexpr std::array<std::string_view, 2> kSecrets{"X-Amz-Signature=", "X-Amz-Security-Token="};
    std::string masked(link);
    for (std::string_view name : kSecrets) {
        for (size_t at = masked.find(name); at != std::string::npos;
             at = masked.find(name, at + 1)) {
            const size_t start = at + name.size();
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
    m_error.clearError();
    // Callers know an unauthenticated copy by its empty source.
    if (!requireCredentials("-400", "")) return false;
    if (anyBlank(sourceBucket, destinationBucket)) {
        m_error.setError("Source or destination folder ID is missing.", "-4", source);
        return false;
    }
    if (anyBlank(sourceKey, destinationKey)) {
        m_error.setError("Source or destination object ID is missing.", "-4", source);
        return false;
    }
    if (!requireBucketWithinLimit(*sourceBucket, source) || !requireBucketWithinLimit(*destinationBucket, source) ||
        !requireKeyWithinLimit(*sourceKey, source) || !requireKeyWithinLimit(*destinationKey, source)) {
        return false;
    }
    const s3::Error error =
        makeClient(true).copyObject(*sourceBucket, *sourceKey, *destinationBucket, *destinationKey);
    if (error) {
        recordServiceError(error, "CopyObject");
        return false;
    }
    return true;
}

bool SvFuncs::deleteObject(const OptionalText& bucket, const OptionalText& key) {
    constexpr std::string_view source = "DeleteObject";
    m_error.clearError();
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

std::string SvFuncs::getPresignedURL(const OptionalText& bucket, const OptionalText& key,
                                     int32_t minutes) {
    constexpr std::string_view source = "GetPresignedURL";
    m_error.clearError();
    if (!requireCredentials("-17000", source) ||
        !requireBucket(bucket, "Object bucket is blank or invalid.", source) ||
        !requireKey(key, "Object key is blank or invalid.", source)) {
        return std::string(kErrorResult);
    }
    // A link that has expired when it is made is of no use to anyone.
    if (minutes <= 0) {
        m_error.setError("Expiry must be a positive number of minutes.", "-4", source);
        return std::string(kErrorResult);
    }
    return makeClient(true).presign({.bucket = *bucket, .key = *key, .expiresSeconds = presignExpirySeconds(minutes)},
                                    static_cast<int64_t>(std::time(nullptr)));
}
