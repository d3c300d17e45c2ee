#include "s3/client.h"

#include <pugixml.hpp>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <thread>

#include "s3/content_md5.h"
#include "s3/credentials_source.h"
#include "s3/endpoint.h"
#include "s3/http.h"
#include "s3/retry.h"
#include "s3/service_error.h"
#include "s3/sigv4.h"
#include "s3/uri.h"
#include "s3/xml.h"

namespace s3 {
namespace {

constexpr const char* kXmlType = "application/xml";
constexpr int kMaxPartNumber = 10000;

// One S3 request before it is addressed and signed.
struct Call {
    explicit Call(std::string method_, std::string bucket_ = {}, std::string key_ = {},
                  std::vector<sigv4::Query> query_ = {})
        : method(std::move(method_)), bucket(std::move(bucket_)), key(std::move(key_)), query(std::move(query_)) {}

    std::string method;
    std::string bucket;  // empty: the service itself
    std::string key;     // empty: the bucket
    std::vector<sigv4::Query> query;
    std::vector<sigv4::Header> headers;  // sent and signed
    http::Body body;
    BodySink* sink = nullptr;
    bool errorDocumentIn2xx = false;
    const std::atomic<bool>* cancel = nullptr;
};

struct Answer {
    http::Response response;
    Error error;
};

http::Request signedRequest(const Credentials& credentials, const ClientConfig& config,
                            const endpoint::Location& location, const Call& call) {
    sigv4::Request toSign;
    toSign.method = call.method;
    toSign.host = location.host;
    toSign.path = location.path;
    toSign.query = call.query;
    toSign.headers = call.headers;
    const sigv4::Key key{credentials.accessKeyId, credentials.secretKey, credentials.sessionToken};
    const sigv4::Scope scope{endpoint::signingRegion(config), "s3", static_cast<int64_t>(std::time(nullptr))};
    http::Request request;
    request.method = call.method;
    request.url = location.url(sigv4::canonicalQuery(call.query));
    request.headers.emplace_back("Host", location.host);  // exactly what was signed
    for (const auto& header : call.headers) request.headers.emplace_back(header.name, header.value);
    for (const auto& header : sigv4::signHeaders(toSign, key, scope)) {
        request.headers.emplace_back(header.name, header.value);
    }
    request.body = call.body;
    request.sink = call.sink;
    request.connectTimeoutMs = config.connectTimeoutMs;
    request.requestTimeoutMs = config.requestTimeoutMs;
    request.caFile = config.caFile;
    request.cancel = call.cancel;
    return request;
}

Error unusableAddress(const ClientConfig& config) {
    if (!endpoint::isValidRegion(endpoint::signingRegion(config))) {
        return requestError("InvalidRegion", "The region name is not valid.");
    }
    return requestError("InvalidEndpoint", "The endpoint is not an http or https address of a host and port.");
}

bool mayRetry(const Answer& answer, const Call& call) {
    const std::string_view serviceCode =
        answer.error.kind == Error::Kind::Service ? std::string_view(answer.error.code) : std::string_view();
    if (!retry::isRetryable({answer.response.transport, answer.response.status, serviceCode})) return false;
    // What reached the sink is dropped first; a sink that cannot drop it ends the call.
    return !answer.response.sinkBegun || call.sink->rewind();
}

// What the services answer for a request signed with temporary credentials
// past their expiry.
bool isExpiredCredentials(const Error& error) {
    return error.kind == Error::Kind::Service &&
           (error.code == "ExpiredToken" || error.code == "ExpiredTokenException" ||
            error.code == "TokenRefreshRequired");
}

using SharedCredentials = std::shared_ptr<CredentialsSource>;

Answer send(const SharedCredentials& credentials, const ClientConfig& config, const Call& call) {
    Answer answer;
    const auto location = endpoint::locate(config, call.bucket, call.key);
    if (!location) {
        answer.error = unusableAddress(config);
        return answer;
    }
    Outcome<Credentials> key = credentials->current();
    bool mayRenew = credentials->renews();
    for (int attempt = 1;;) {
        if (call.cancel && call.cancel->load()) {
            answer.error = canceledError();  // not even a retry goes out once the caller gave up
            return answer;
        }
        if (!key.ok()) {
            answer.error = key.error;
            return answer;
        }
        // Signed again each time: the date is part of the signature.
        answer.response = http::perform(signedRequest(key.value, config, *location, call));
        answer.error = errorFromResponse(answer.response, call.errorDocumentIn2xx);
        if (mayRenew && isExpiredCredentials(answer.error)) {
            mayRenew = false;  // once per call: renewed ones refused again are the answer
            key = credentials->renewAfterExpired(key.value);
            continue;
        }
        if (!answer.error || attempt == retry::kMaxAttempts || !mayRetry(answer, call)) return answer;
        std::this_thread::sleep_for(retry::jitteredDelay(attempt++));
        key = credentials->current();
    }
}

Error unreadable(const http::Response& response) {
    Error error;
    error.kind = Error::Kind::Service;
    error.httpStatus = static_cast<int>(response.status);
    error.code = "InvalidResponse";
    error.message = "The service's answer could not be read (HTTP " + std::to_string(response.status) + ").";
    return error;
}

// Sends the call and turns a successful answer's body into a value.
template <typename Parse>
auto fetchParsed(const SharedCredentials& credentials, const ClientConfig& config, const Call& call, Parse parse)
    -> Outcome<typename decltype(parse(std::string_view()))::value_type> {
    Answer answer = send(credentials, config, call);
    if (answer.error) return {{}, answer.error};
    auto value = parse(std::string_view(answer.response.body));
    if (!value) return {{}, unreadable(answer.response)};
    return {std::move(*value), {}};
}

Error checkNames(const std::string& bucket, const std::string* key = nullptr) {
    if (bucket.empty()) return requestError("InvalidBucketName", "The bucket name is empty.");
    if (key && key->empty()) return requestError("InvalidArgument", "The object key is empty.");
    return {};
}

// What the object is stored with; nothing is sent when a field could not be one header.
Error addUploadHeaders(Call& call, const UploadHeaders& headers) {
    const std::vector<HeaderField> fields = uploadHeaderFields(headers);
    if (!canBeSent(fields)) {
        return requestError("InvalidArgument", "A header name or value of the upload cannot be sent.");
    }
    for (const HeaderField& field : fields) call.headers.push_back({field.name, field.value});
    return {};
}

// The body goes out with its Content-MD5, read from the file first: the
// server refuses (BadDigest) a body damaged on the way or a file that
// changed between that read and the send, instead of storing it.
Error setFileBody(Call& call, const FileRange& body) {
    if (body.fd < 0 || body.offset < 0 || body.length < 0) {
        return requestError("InvalidArgument", "The file range to send is not valid.");
    }
    const auto md5 = contentMd5Of(body);
    if (!md5.ok()) return md5.error;
    if (!md5.value.empty()) call.headers.push_back({"Content-MD5", md5.value});
    call.body = http::Body::fromFile(body);
    return {};
}

std::string localName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

pugi::xml_node child(const pugi::xml_node& parent, const char* name) {
    for (const auto& node : parent.children()) {
        if (localName(node) == name) return node;
    }
    return {};
}

std::optional<std::vector<MultipartUpload>> parseListMultipartUploadsResult(std::string_view body) {
    pugi::xml_document document;
    if (!document.load_buffer(body.data(), body.size())) return std::nullopt;
    const pugi::xml_node root = document.document_element();
    if (localName(root) != "ListMultipartUploadsResult") return std::nullopt;
    std::vector<MultipartUpload> uploads;
    for (const auto& node : root.children()) {
        if (localName(node) != "Upload") continue;
        uploads.push_back({child(node, "Key").text().as_string(), child(node, "UploadId").text().as_string()});
    }
    return uploads;
}

}  // namespace

Client::Client(Credentials credentials, ClientConfig config)
    : Client(std::make_shared<CredentialsSource>(std::move(credentials)), std::move(config)) {}

Client::Client(std::shared_ptr<CredentialsSource> credentials, ClientConfig config)
    : m_credentials(std::move(credentials)), m_config(std::move(config)) {}

Outcome<std::vector<Bucket>> Client::listBuckets() const {
    return fetchParsed(m_credentials, m_config, Call{"GET"}, xml::parseListAllMyBucketsResult);
}

Error Client::createBucket(const std::string& bucket, const std::string& locationConstraint) const {
    if (Error invalid = checkNames(bucket)) return invalid;
    Call call{"PUT", bucket};
    if (!locationConstraint.empty()) {
        call.headers.push_back({"Content-Type", kXmlType});
        call.body = http::Body::fromMemory(xml::createBucketConfiguration(locationConstraint));
    }
    return send(m_credentials, m_config, call).error;
}

Error Client::deleteBucket(const std::string& bucket) const {
    if (Error invalid = checkNames(bucket)) return invalid;
    return send(m_credentials, m_config, Call{"DELETE", bucket}).error;
}

Outcome<ListObjectsV2Result> Client::listObjectsV2(const ListObjectsV2Request& request) const {
    if (Error invalid = checkNames(request.bucket)) return {{}, invalid};
    Call call{"GET", request.bucket};
    call.query.push_back({"list-type", "2"});
    if (request.prefix) call.query.push_back({"prefix", *request.prefix});
    if (request.delimiter) call.query.push_back({"delimiter", *request.delimiter});
    if (request.continuationToken) call.query.push_back({"continuation-token", *request.continuationToken});
    call.query.push_back({"max-keys", std::to_string(request.maxKeys)});
    return fetchParsed(m_credentials, m_config, call, xml::parseListBucketResult);
}

Outcome<ObjectInfo> Client::getObject(const std::string& bucket, const std::string& key,
                                      const GetObjectOptions& options, BodySink& sink) const {
    if (Error invalid = checkNames(bucket, &key)) return {{}, invalid};
    Call call{"GET", bucket, key};
    if (options.range) {
        const auto [first, last] = *options.range;
        if (first < 0 || last < first) return {{}, requestError("InvalidRange", "The byte range is not valid.")};
        call.headers.push_back({"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)});
    }
    if (!options.ifMatch.empty()) call.headers.push_back({"If-Match", options.ifMatch});
    call.sink = &sink;
    call.cancel = options.cancel;
    Answer answer = send(m_credentials, m_config, call);
    if (answer.error) return {{}, answer.error};
    return {http::objectInfoFrom(answer.response.headers), {}};
}

Outcome<ObjectInfo> Client::headObject(const std::string& bucket, const std::string& key) const {
    if (Error invalid = checkNames(bucket, &key)) return {{}, invalid};
    Answer answer = send(m_credentials, m_config, Call{"HEAD", bucket, key});
    if (answer.error) return {{}, answer.error};
    return {http::objectInfoFrom(answer.response.headers), {}};
}

Error Client::putObject(const std::string& bucket, const std::string& key, const FileRange& body,
                        const UploadHeaders& headers) const {
    if (Error invalid = checkNames(bucket, &key)) return invalid;
    Call call{"PUT", bucket, key};
    if (Error invalid = addUploadHeaders(call, headers)) return invalid;
    if (Error invalid = setFileBody(call, body)) return invalid;
    return send(m_credentials, m_config, call).error;
}

Outcome<std::string> Client::createMultipartUpload(const std::string& bucket, const std::string& key,
                                                   const UploadHeaders& headers) const {
    if (Error invalid = checkNames(bucket, &key)) return {{}, invalid};
    Call call{"POST", bucket, key, {{"uploads", ""}}};
    if (Error invalid = addUploadHeaders(call, headers)) return {{}, invalid};
    return fetchParsed(m_credentials, m_config, call, xml::parseInitiateMultipartUploadResult);
}

Outcome<std::string> Client::uploadPart(const std::string& bucket, const std::string& key,
                                        const std::string& uploadId, int partNumber, const FileRange& body,
                                        const std::atomic<bool>* cancel) const {
    if (Error invalid = checkNames(bucket, &key)) return {{}, invalid};
    if (partNumber < 1 || partNumber > kMaxPartNumber) {
        return {{}, requestError("InvalidArgument", "Part numbers run from 1 to 10000.")};
    }
    Call call{"PUT", bucket, key, {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}}};
    call.headers.push_back({"Content-Type", kDefaultContentType});
    if (Error invalid = setFileBody(call, body)) return {{}, invalid};
    call.cancel = cancel;
    Answer answer = send(m_credentials, m_config, call);
    if (answer.error) return {{}, answer.error};
    std::string etag = answer.response.header("etag");
    if (etag.empty()) return {{}, unreadable(answer.response)};
    return {std::move(etag), {}};
}

Error Client::completeMultipartUpload(const std::string& bucket, const std::string& key,
                                      const std::string& uploadId,
                                      const std::vector<CompletedPart>& parts) const {
    if (Error invalid = checkNames(bucket, &key)) return invalid;
    Call call{"POST", bucket, key, {{"uploadId", uploadId}}};
    call.headers.push_back({"Content-Type", kXmlType});
    call.body = http::Body::fromMemory(xml::completeMultipartUpload(parts));
    // Success is a 2xx answer without an Error document; the root element of
    // the result differs between servers and its ETag is not needed.
    call.errorDocumentIn2xx = true;
    return send(m_credentials, m_config, call).error;
}

Error Client::abortMultipartUpload(const std::string& bucket, const std::string& key,
                                   const std::string& uploadId) const {
    if (Error invalid = checkNames(bucket, &key)) return invalid;
    return send(m_credentials, m_config, Call{"DELETE", bucket, key, {{"uploadId", uploadId}}}).error;
}

Outcome<std::vector<MultipartUpload>> Client::listMultipartUploads(const std::string& bucket,
                                                                   const std::string& prefix) const {
    if (Error invalid = checkNames(bucket)) return {{}, invalid};
    Call call{"GET", bucket, {}, {{"uploads", ""}}};
    if (!prefix.empty()) call.query.push_back({"prefix", prefix});
    return fetchParsed(m_credentials, m_config, call, parseListMultipartUploadsResult);
}

Error Client::copyObject(const std::string& sourceBucket, const std::string& sourceKey,
                         const std::string& bucket, const std::string& key) const {
    if (Error invalid = checkNames(sourceBucket, &sourceKey)) return invalid;
    if (Error invalid = checkNames(bucket, &key)) return invalid;
    Call call{"PUT", bucket, key};
    // Encoded exactly once, "/" kept between bucket and key and inside the key.
    call.headers.push_back({"x-amz-copy-source", uri::encode("/" + sourceBucket + "/" + sourceKey, true)});
    call.errorDocumentIn2xx = true;
    return fetchParsed(m_credentials, m_config, call, xml::parseCopyObjectResult).error;
}

Error Client::deleteObject(const std::string& bucket, const std::string& key) const {
    if (Error invalid = checkNames(bucket, &key)) return invalid;
    return send(m_credentials, m_config, Call{"DELETE", bucket, key}).error;
}

std::string Client::presign(const PresignRequest& link, int64_t now) const {
    constexpr std::string_view kMethods[] = {"GET", "PUT", "HEAD", "DELETE"};
    if (std::find(std::begin(kMethods), std::end(kMethods), link.method) == std::end(kMethods)) return {};
    if (!link.contentType.empty() && (link.method != "PUT" || hasControlCharacter(link.contentType))) return {};
    if (checkNames(link.bucket, &link.key)) return {};
    const auto location = endpoint::locate(m_config, link.bucket, link.key);
    if (!location) return {};
    sigv4::Request request;
    request.method = link.method;
    request.host = location->host;
    request.path = location->path;
    if (!link.contentType.empty()) request.headers.push_back({"content-type", link.contentType});
    const Outcome<Credentials> credentials = m_credentials->current();
    if (!credentials.ok()) return {};
    const sigv4::Key signingKey{credentials.value.accessKeyId, credentials.value.secretKey,
                                credentials.value.sessionToken};
    const sigv4::Scope scope{endpoint::signingRegion(m_config), "s3", now};
    const std::string query = sigv4::presignQuery(request, signingKey, scope, link.expiresSeconds);
    return query.empty() ? std::string() : location->url(query);
}

}  // namespace s3
