// Listing, creating and deleting whole buckets.
#include "storage/region.h"
#include "storage/sv_funcs.h"

namespace {
constexpr std::string_view kBlankBucket = "Bucket ID is blank or invalid.";
}

// Gives one bucket name per line, each ended by a newline, so an account without buckets gives an
// empty string. A failure gives kErrorResult instead, with the reason in m_error.
std::string SvFuncs::listBuckets() {
    constexpr std::string_view source = "listFolders";
    m_error.clearError();
    if (m_module != 1) {
        m_error.setError("Invalid module specified.", "-1000", source);
        return std::string(kErrorResult);
    }
    if (!requireCredentials("-400", source)) return std::string(kErrorResult);
    const auto outcome = makeClient(false).listBuckets();
    if (!outcome.ok()) {
        recordServiceError(outcome.error, source);
        return std::string(kErrorResult);
    }
    std::string listing;
    for (const s3::Bucket& bucket : outcome.value) listing += bucket.name + '\n';
    return listing;
}

bool SvFuncs::createBucket(const OptionalText& bucket) {
    constexpr std::string_view source = "CreateFolder";
    m_error.clearError();
    // The || stops at the first failed check, so m_error keeps that check's reason. The
    // dereference of bucket below relies on requireBucket having refused a missing one.
    if (!requireCredentials("-400", source) || !requireBucket(bucket, kBlankBucket, source)) {
        return false;
    }
    // The bucket is placed by the session's own region; a session without one passes an empty
    // name.
    const std::string constraint = locationConstraintFor(m_region.value_or(""));
    if (const s3::Error error = makeClient(true).createBucket(*bucket, constraint)) {
        recordServiceError(error, source);
        return false;
    }
    return true;
}

bool SvFuncs::deleteBucket(const OptionalText& bucket) {
    constexpr std::string_view source = "DeleteFolder";
    m_error.clearError();
    if (!requireCredentials("-400", source) || !requireBucket(bucket, kBlankBucket, source)) {
        return false;
    }
    // An s3::Error tests true when it holds a failure, so the branch runs only when the service
    // refused.
    if (const s3::Error error = makeClient(true).deleteBucket(*bucket)) {
        recordServiceError(error, source);
        return false;
    }
    return true;
}
