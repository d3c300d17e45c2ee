// One page of a bucket's contents into the listing cache.
#include "storage/listing.h"

#include "storage/sv_funcs.h"

#include <algorithm>
#include <cctype>
#include <limits>

int32_t parseMaxKeys(const OptionalText& text) {
    if (isBlank(text)) return 1000;
    const std::string& digits = *text;
    size_t at = 0;
    while (at < digits.size() && std::isspace(static_cast<unsigned char>(digits[at]))) ++at;
    bool negative = false;
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-')) negative = digits[at++] == '-';
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; at < digits.size() && std::isdigit(static_cast<unsigned char>(digits[at])); ++at) {
        value = std::min(limit, value * 10 + (digits[at] - '0'));
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min(value, limit - 1));
}

bool SvFuncs::getBucket(const OptionalText& bucket, const OptionalText& prefix,
                        const OptionalText& delimiter, const OptionalText& maxKeys,
                        const OptionalText& continuationToken) {
    constexpr std::string_view source = "GetFolder";
    m_error.clearError();
    if (m_module != 1) {
        m_error.setError("Invalid module specified.", "-1000", "getBucket");
        return false;
    }
    if (!requireCredentials("-400", source)) return false;
    if (isBlank(bucket)) {
        m_error.setError("Bucket name/ID must be specified.", "-400", source);
        return false;
    }
    if (!requireBucketWithinLimit(*bucket, source)) return false;
    s3::ListObjectsV2Request request;
    request.bucket = *bucket;
    if (!isBlank(prefix)) request.prefix = prefix;
    if (!isBlank(delimiter)) request.delimiter = delimiter;
    request.maxKeys = parseMaxKeys(maxKeys);
    request.continuationToken = continuationToken;  // sent whenever given, even empty
    auto outcome = makeClient(true).listObjectsV2(request);
    if (!outcome.ok()) {
        recordServiceError(outcome.error, source);
        return false;
    }
    m_objects = std::move(outcome.value.objects);
    m_isTruncated = outcome.value.isTruncated;
    if (m_isTruncated) m_nextContinuationToken = outcome.value.nextContinuationToken;
    return true;
}
