// What an upload tells S3 about the object besides its bytes.
//
// UploadHeaders is handed to putObject and createMultipartUpload (the parts
// of a multipart upload carry none: S3 takes them from the initiate).
// uploadHeaderFields() gives the header fields to send, named as S3 names
// them, leaving out what is empty: Content-Type ("application/octet-stream"
// when empty, never libcurl's form type), Content-Disposition,
// Cache-Control, one x-amz-meta-NAME per metadata item, x-amz-storage-class,
// x-amz-server-side-encryption (with -aws-kms-key-id) and x-amz-acl.
// Whether a value is one S3 knows (a storage class, say) is for the caller
// or the service to judge; the client only refuses what could not be sent
// as one header field: a name that is not an HTTP token, a value with a
// control character (a line break would start a header of its own).
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace s3 {

inline constexpr const char* kDefaultContentType = "application/octet-stream";
inline constexpr const char* kMetadataPrefix = "x-amz-meta-";

// Every member has a default, so that {.contentType = "text/plain"} names only what it sets.
struct UploadHeaders {
    std::string contentType{};  // empty: kDefaultContentType
    std::string contentDisposition{};
    std::string cacheControl{};
    std::vector<std::pair<std::string, std::string>> metadata{};  // NAME (without the prefix), VALUE
    std::string storageClass{};          // "STANDARD_IA"
    std::string serverSideEncryption{};  // "AES256" or "aws:kms"
    std::string kmsKeyId{};              // with "aws:kms" only
    std::string acl{};                   // a canned ACL: "private", "public-read", ...
};

struct HeaderField {
    std::string name;
    std::string value;
};

std::vector<HeaderField> uploadHeaderFields(const UploadHeaders& headers);

// An HTTP token (RFC 9110): letters, digits and !#$%&'*+-.^_`|~, not empty.
bool isHeaderToken(std::string_view name);
// Any byte below 0x20, or 0x7F.
bool hasControlCharacter(std::string_view value);
// Every field name a token and every value free of control characters.
bool canBeSent(const std::vector<HeaderField>& fields);

}  // namespace s3
