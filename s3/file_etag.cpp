#include "s3/file_etag.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "s3/content_md5.h"
#include "s3/part_plan.h"
#include "s3/service_error.h"

namespace s3 {
namespace {

// The digest an ETag names, and the part count after "-" (0: none).
struct EtagShape {
    Md5Digest digest;
    int parts = 0;
};

std::optional<EtagShape> shapeOf(std::string_view etag) {
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
    const size_t dash = etag.find('-');
    const std::optional<Md5Digest> digest = digestOfHex(etag.substr(0, dash));
    if (!digest) return std::nullopt;
    EtagShape shape{*digest};
    if (dash == std::string_view::npos) return shape;
    const std::string count(etag.substr(dash + 1));
    if (count.empty() || count.size() > 5 || count.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    shape.parts = std::atoi(count.c_str());
    return shape.parts > 0 ? std::optional(shape) : std::nullopt;
}

Error readError(int error) {
    return requestError("InvalidFile", error == ENODATA ? std::string("The file became shorter while it was read.")
                                                        : std::string("The file could not be read: ") +
                                                              std::strerror(error));
}

// The MD5 of a range, or why it could not be read; nullopt where the crypto
// library offers no MD5, which matches nothing.
Outcome<std::optional<Md5Digest>> digestOf(const FileRange& range) {
    Md5 md5;
    if (const int error = addFileRange(md5, range)) return {std::nullopt, readError(error)};
    return {md5.finish(), {}};
}

bool sameDigest(const std::optional<Md5Digest>& digest, const Md5Digest& expected) {
    return digest && *digest == expected;
}

}  // namespace

Outcome<bool> fileMatchesEtag(int fd, int64_t size, std::string_view etag) {
    const std::optional<EtagShape> shape = shapeOf(etag);
    const std::optional<UploadPlan> plan = planUpload(size);
    if (!shape || !plan) return {false, {}};
    if (shape->parts == 0) {
        const auto whole = digestOf({fd, 0, size});
        return {whole.ok() && sameDigest(whole.value, shape->digest), whole.error};
    }
    if (!plan->multipart || plan->partCount != shape->parts) return {false, {}};
    Md5 ofParts;
    for (int index = 0; index < plan->partCount; ++index) {
        const Span span = pieceAt(size, plan->partSize, index);
        const auto part = digestOf({fd, span.offset, span.length});
        if (!part.ok()) return {false, part.error};
        if (!part.value) return {false, {}};
        ofParts.update(reinterpret_cast<const char*>(part.value->data()), part.value->size());
    }
    return {sameDigest(ofParts.finish(), shape->digest), {}};
}

}  // namespace s3
