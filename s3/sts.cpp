#include "s3/sts.h"

#include <ctime>
#include <thread>

#include "s3/endpoint.h"
#include "s3/http.h"
#include "s3/retry.h"
#include "s3/service_error.h"
#include "s3/sigv4.h"
#include "s3/uri.h"
#include "s3/xml.h"

namespace s3::sts {
namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded; charset=utf-8";
constexpr const char* kDefaultRegion = "us-east-1";

http::Request signedRequest(const std::string& body, const Credentials& with, const Service& service,
                            const endpoint::Endpoint& address) {
    sigv4::Request toSign;
    toSign.method = "POST";
    toSign.host = address.host;
    toSign.path = "/";
    toSign.headers = {{"Content-Type", kFormType}};
    toSign.payloadHash = sigv4::sha256Hex(body);
    const sigv4::Key key{with.accessKeyId, with.secretKey, with.sessionToken};
    const std::string region = service.region.empty() ? kDefaultRegion : service.region;
    const sigv4::Scope scope{region, "sts", static_cast<int64_t>(std::time(nullptr))};
    http::Request request;
    request.method = "POST";
    request.url = address.scheme + "://" + address.host + "/";
    request.headers = {{"Host", address.host}, {"Content-Type", kFormType}};
    for (const auto& header : sigv4::signHeaders(toSign, key, scope)) request.headers.emplace_back(header.name, header.value);
    request.body = http::Body::fromMemory(body);
    request.caFile = service.caFile;
    return request;
}

Error refusal(const http::Response& response) {
    if (response.transport != CURLE_OK) return errorFromResponse(response, false);
    // STS wraps its Error in an ErrorResponse; a proxy or another service may not.
    auto document = xml::parseErrorResponse(response.body);
    if (!document) document = xml::parseError(response.body);
    Error error;
    error.kind = Error::Kind::Service;
    error.httpStatus = static_cast<int>(response.status);
    error.code = document ? document->code : codeForStatus(response.status);
    error.message = document && !document->message.empty()
                        ? document->message
                        : error.code + " (HTTP " + std::to_string(response.status) + ")";
    return error;
}

Error unreadable() {
    return {Error::Kind::Service, 200, "InvalidResponse", "The answer of STS could not be read."};
}

}  // namespace

std::string awsEndpoint(const std::string& region) {
    const std::string name = region.empty() ? kDefaultRegion : region;
    const bool china = name.rfind("cn-", 0) == 0;
    return "https://sts." + name + (china ? ".amazonaws.com.cn" : ".amazonaws.com");
}

std::string requestBody(const AssumeRoleRequest& request) {
    std::string body = "Action=AssumeRole&Version=2011-06-15&RoleArn=" + uri::encode(request.roleArn) +
                       "&RoleSessionName=" + uri::encode(request.sessionName);
    if (request.durationSeconds) body += "&DurationSeconds=" + std::to_string(*request.durationSeconds);
    if (!request.externalId.empty()) body += "&ExternalId=" + uri::encode(request.externalId);
    return body;
}

Outcome<ExpiringCredentials> assumeRole(const AssumeRoleRequest& request, const Credentials& with,
                                        const Service& service) {
    const auto address = endpoint::parse(service.endpoint);
    if (!address) return {{}, requestError("InvalidEndpoint", "The STS endpoint is not an http or https address.")};
    const std::string body = requestBody(request);
    http::Response response;
    for (int attempt = 1;; ++attempt) {
        // Signed again each time: the date is part of the signature.
        response = http::perform(signedRequest(body, with, service, *address));
        if (response.success()) break;
        const Error failed = refusal(response);
        const std::string_view code = failed.kind == Error::Kind::Service ? std::string_view(failed.code) : "";
        if (attempt == retry::kMaxAttempts || !retry::isRetryable({response.transport, response.status, code})) {
            return {{}, failed};
        }
        std::this_thread::sleep_for(retry::jitteredDelay(attempt));
    }
    const auto role = xml::parseAssumeRoleResponse(response.body);
    if (!role) return {{}, unreadable()};
    const auto expiresAt = parseExpiration(role->expiration);
    if (!expiresAt) return {{}, unreadable()};
    return {{{role->accessKeyId, role->secretAccessKey, role->sessionToken}, expiresAt}, {}};
}

}  // namespace s3::sts
