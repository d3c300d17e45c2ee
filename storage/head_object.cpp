// One object's properties, by one HEAD request.
#include "storage/object_head.h"
#include "storage/sv_funcs.h"

namespace {

constexpr std::string_view kSource = "HeadObject";

// A HEAD answer has no body to tell a missing key from a missing bucket:
// both are 404, and both mean there is no such object.
bool isNoSuchObject(const s3::Error& error) {
    return error.kind == s3::Error::Kind::Service && error.httpStatus == 404;
}

}  // namespace

std::string SvFuncs::headObject(const OptionalText& bucket, const OptionalText& key,
                                const OptionalText& property) {
    m_error.clearError();
    if (!requireCredentials("-400", kSource) || !requireBucket(bucket, "Bucket ID is blank or invalid.", kSource) ||
        !requireKey(key, "Object ID is blank or invalid.", kSource)) {
        return std::string(kErrorResult);
    }
    std::optional<HeadProperty> wanted;
    if (!isBlank(property)) {
        wanted = headPropertyNamed(*property);
        if (!wanted) {
            m_error.setError("Unknown property " + quotedPiece(*property) + ": use " + headPropertyList() + ".", "-4",
                             kSource);
            return std::string(kErrorResult);
        }
    }
    const auto outcome = makeClient(true).headObject(*bucket, *key);
    if (!outcome.ok() && !isNoSuchObject(outcome.error)) {
        recordServiceError(outcome.error, kSource);
        return std::string(kErrorResult);
    }
    const std::optional<s3::ObjectInfo> object =
        outcome.ok() ? std::optional<s3::ObjectInfo>(outcome.value) : std::nullopt;
    return wanted ? headText(*wanted, object) : headJson(object);
}
