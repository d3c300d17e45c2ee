// The XML of S3: one parse function per answer type and the two request bodies.
//
// Each parse function reads one document with pugixml into owned strings and
// answers std::nullopt when the body is malformed or is not that document
// (an <Error> body included, so check parseError first: S3 can send an Error
// document with 200 OK, e.g. for CopyObject and CompleteMultipartUpload).
// Element names are matched with or without the S3 namespace
// (xmlns="http://s3.amazonaws.com/doc/2006-03-01/") and with or without a
// prefix. Request bodies escape every text they carry. Pure functions,
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "s3/client.h"

namespace s3::xml {

struct ErrorBody {
    std::string code;
    std::string message;  // may be empty (RGW sends <Message></Message>)
    std::string requestId;
};

// An <Error> document; nullopt for anything else.
std::optional<ErrorBody> parseError(std::string_view body);

// STS answers: an <ErrorResponse> around the <Error>, and the temporary
// credentials of an <AssumeRoleResponse> (nullopt unless all four are there).
std::optional<ErrorBody> parseErrorResponse(std::string_view body);
struct RoleCredentials {
    std::string accessKeyId;
    std::string secretAccessKey;
    std::string sessionToken;
    std::string expiration;  // as sent, ISO 8601
};
std::optional<RoleCredentials> parseAssumeRoleResponse(std::string_view body);

std::optional<std::vector<Bucket>> parseListAllMyBucketsResult(std::string_view body);
std::optional<ListObjectsV2Result> parseListBucketResult(std::string_view body);
// The UploadId; nullopt when the document has none.
std::optional<std::string> parseInitiateMultipartUploadResult(std::string_view body);
// The ETag as sent (quotes kept); may be empty, as RGW sends it.
std::optional<std::string> parseCompleteMultipartUploadResult(std::string_view body);
// The ETag as sent (quotes kept when present).
std::optional<std::string> parseCopyObjectResult(std::string_view body);

// <CreateBucketConfiguration> with the location constraint; the caller sends
// no body at all for us-east-1.
std::string createBucketConfiguration(const std::string& locationConstraint);
// <CompleteMultipartUpload> with the parts in the order given.
std::string completeMultipartUpload(const std::vector<CompletedPart>& parts);

// &, <, >, " and ' as entities.
std::string escape(std::string_view text);

}  // namespace s3::xml
