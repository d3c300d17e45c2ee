// S3 client: one object per call site, built from credentials and a config.
//
// Every operation reads the same way: validate, build the request, sign it
// (SigV4, UNSIGNED-PAYLOAD), send it through the process-wide HTTP layer
// (connections and TLS sessions are reused across clients), parse the answer.
// A failed call answers an Error value; a transport failure (Error::Kind::
// Transport) is kept apart from an answer of the service (Kind::Service).
// Retries of transient failures happen inside the client (see retry.h).
// A client holds no connection itself and may be destroyed at any time; one
// client may be used from several threads at once (the transfer manager does).
// Keys and bucket names are UTF-8 and are percent-encoded into the request.
// A body sent from a file (putObject, uploadPart) carries its Content-MD5.
// A call given a cancel flag (getObject, uploadPart) sends nothing once the
// flag is true, abandons its exchange in flight within about a second, is
// not retried, and answers the error that isCanceledError() (service_error.h)
// recognises.
// The credentials come from a shared CredentialsSource (credentials_source.h)
// that every copy of the client asks before each request, so temporary
// credentials are renewed under a long transfer; a request the service
// refuses as signed with expired credentials is sent once more with renewed
// ones. A renewal that fails is the call's error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "s3/upload_headers.h"

namespace s3 {

struct Credentials {
    std::string accessKeyId;
    std::string secretKey;
    std::string sessionToken;  // empty: none
};

struct ClientConfig {
    std::string region = "us-east-1";
    // Scheme, host and port of an S3-compatible service ("http://127.0.0.1:7480").
    // Empty: the AWS endpoints of the region.
    std::string endpoint;
    bool virtualAddressing = true;  // false: path-style
    long connectTimeoutMs = 1000;
    // A transfer is aborted when no byte has moved for this long.
    long requestTimeoutMs = 3000;
    std::string caFile;  // the CA bundle to trust instead of the system's; empty: the system's
};

struct Error {
    // Request: the call was refused before anything was sent (an empty name,
    // an endpoint or region that cannot be used), or its caller canceled it
    // (code "Canceled").
    enum class Kind { None, Transport, Service, Request };
    Kind kind = Kind::None;
    int httpStatus = 0;
    std::string code;     // S3 error code ("NoSuchKey"), or libcurl's code name for transport
    std::string message;  // the service's <Message>, else "CODE (HTTP n)", else libcurl's words
    explicit operator bool() const { return kind != Kind::None; }
};

template <typename T>
struct Outcome {
    T value{};
    Error error;
    bool ok() const { return !error; }
};

struct Bucket {
    std::string name;
    std::string creationDate;
};

struct Object {
    std::string key;
    std::string lastModified;  // as listed, ISO 8601 UTC ("2024-03-05T14:07:09.000Z")
    std::string etag;          // as listed, quotes included
    int64_t size = 0;
    std::string storageClass;  // as listed; empty when absent
    bool hasOwner = false;
    std::string ownerId;
    std::string ownerDisplayName;
};

struct ListObjectsV2Request {
    std::string bucket;
    std::optional<std::string> prefix;
    std::optional<std::string> delimiter;
    std::optional<std::string> continuationToken;  // sent whenever set, empty included
    int32_t maxKeys = 1000;
};

struct ListObjectsV2Result {
    std::vector<Object> objects;
    std::vector<std::string> commonPrefixes;
    bool isTruncated = false;
    std::string nextContinuationToken;
};

struct ObjectInfo {
    int64_t contentLength = 0;  // of this answer's body
    int64_t totalSize = 0;      // of the whole object (from Content-Range when ranged; -1: not said)
    std::string etag;
    std::string contentType;
    std::string lastModified;            // as sent: "Tue, 05 Mar 2024 14:07:09 GMT"
    std::string storageClass;            // x-amz-storage-class; empty when absent (S3 omits STANDARD)
    std::string serverSideEncryption;    // x-amz-server-side-encryption ("AES256", "aws:kms"); empty: none
    bool customerKeyEncryption = false;  // encrypted with a key the caller sent (SSE-C)
    std::map<std::string, std::string> metadata;  // x-amz-meta-NAME: NAME lower-cased, VALUE as sent
};

// Where a GET body goes. begin() is called once the answer is known to be a
// success, before any body byte; answering false aborts the transfer (the
// sink then reports why through its own state). write() answers false to abort.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual bool begin(const ObjectInfo& info) = 0;
    virtual bool write(const char* data, size_t size) = 0;
    // Called before a retry re-sends the request: drop what was written
    // (false: the call ends with its error). begin() then comes again.
    virtual bool rewind() = 0;
};

struct GetObjectOptions {
    std::optional<std::pair<int64_t, int64_t>> range;  // inclusive byte range
    std::string ifMatch;                                 // empty: none
    const std::atomic<bool>* cancel = nullptr;
};

// A request body read straight from a file: [offset, offset+length) of fd.
struct FileRange {
    int fd = -1;
    int64_t offset = 0;
    int64_t length = 0;
};

struct CompletedPart {
    int partNumber = 0;
    std::string etag;
};

struct MultipartUpload {  // an upload that was started and not yet completed or aborted
    std::string key;
    std::string uploadId;
};

// A presigned link of one object.
struct PresignRequest {
    std::string method = "GET";  // GET, PUT, HEAD or DELETE
    std::string bucket{};
    std::string key{};
    int64_t expiresSeconds = 0;
    // PUT: signed, so whoever uses the link must send exactly this Content-Type. Empty: none.
    std::string contentType{};
};

class CredentialsSource;

class Client {
public:
    // Fixed keys.
    Client(Credentials credentials, ClientConfig config);
    Client(std::shared_ptr<CredentialsSource> credentials, ClientConfig config);

    const ClientConfig& config() const { return m_config; }

    Outcome<std::vector<Bucket>> listBuckets() const;
    // locationConstraint empty: the request carries no CreateBucketConfiguration.
    Error createBucket(const std::string& bucket, const std::string& locationConstraint) const;
    Error deleteBucket(const std::string& bucket) const;
    Outcome<ListObjectsV2Result> listObjectsV2(const ListObjectsV2Request& request) const;

    Outcome<ObjectInfo> getObject(const std::string& bucket, const std::string& key,
                                  const GetObjectOptions& options, BodySink& sink) const;
    Outcome<ObjectInfo> headObject(const std::string& bucket, const std::string& key) const;

    Error putObject(const std::string& bucket, const std::string& key, const FileRange& body,
                    const UploadHeaders& headers) const;
    Outcome<std::string> createMultipartUpload(const std::string& bucket, const std::string& key,
                                               const UploadHeaders& headers) const;  // upload ID
    Outcome<std::string> uploadPart(const std::string& bucket, const std::string& key,
                                    const std::string& uploadId, int partNumber, const FileRange& body,
                                    const std::atomic<bool>* cancel = nullptr) const;  // the part's ETag
    Error completeMultipartUpload(const std::string& bucket, const std::string& key,
                                  const std::string& uploadId,
                                  const std::vector<CompletedPart>& parts) const;
    Error abortMultipartUpload(const std::string& bucket, const std::string& key,
                               const std::string& uploadId) const;
    // The bucket's open multipart uploads (the first 1000), of keys that
    // begin with the prefix when one is given.
    Outcome<std::vector<MultipartUpload>> listMultipartUploads(const std::string& bucket,
                                                               const std::string& prefix = "") const;

    Error copyObject(const std::string& sourceBucket, const std::string& sourceKey,
                     const std::string& bucket, const std::string& key) const;
    Error deleteObject(const std::string& bucket, const std::string& key) const;

    // A SigV4 query-signed link, valid for expiresSeconds from `now` (seconds
    // since the epoch). Sends nothing. Empty when no link can be made (a blank
    // name, another method, an expiry outside 1..604800 s, an unusable address,
    // a content type with a control character or on a method other than PUT,
    // credentials that could not be renewed). A link made with temporary
    // credentials stops working when they expire, whatever its own expiry.
    std::string presign(const PresignRequest& request, int64_t now) const;

private:
    std::shared_ptr<CredentialsSource> m_credentials;
    ClientConfig m_config;
};

}  // namespace s3
