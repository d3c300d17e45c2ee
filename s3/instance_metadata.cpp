#include "s3/instance_metadata.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "s3/endpoint.h"
#include "s3/http.h"
#include "s3/json_object.h"
#include "s3/uri.h"

namespace s3::imds {
namespace {

constexpr const char* kTokenPath = "/latest/api/token";
constexpr const char* kRolesPath = "/latest/meta-data/iam/security-credentials/";
constexpr const char* kTokenHeader = "X-aws-ec2-metadata-token";
constexpr size_t kMaxRoleName = 128;

std::string_view withoutPort(std::string_view host) {
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return host;
    return host.substr(0, colon);
}

bool isLoopbackIPv4(std::string_view host) {
    int groups = 0;
    int first = -1;
    for (size_t start = 0; start <= host.size(); ++groups) {
        const size_t dot = std::min(host.find('.', start), host.size());
        int value = -1;
        const auto [end, error] = std::from_chars(host.data() + start, host.data() + dot, value);
        if (error != std::errc() || end != host.data() + dot || dot - start > 3 || value > 255) return false;
        if (groups == 0) first = value;
        start = dot + 1;
    }
    return groups == 4 && first == 127;
}

bool isMetadataOrLoopbackHost(std::string_view host) {
    return host == "169.254.169.254" || host == "[fd00:ec2::254]" || host == "[::1]" || isLoopbackIPv4(host);
}

// IAM role names: letters, digits and + = , . @ _ -.
bool isRoleName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxRoleName && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("+=,.@_-").find(c) != std::string_view::npos;
    });
}

http::Response exchange(const std::string& method, const std::string& url,
                        std::vector<std::pair<std::string, std::string>> headers) {
    http::Request request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.connectTimeoutMs = kRequestTimeoutMs;
    request.requestTimeoutMs = kRequestTimeoutMs;
    request.totalTimeoutMs = kRequestTimeoutMs;
    for (int tries = 1;; ++tries) {
        http::Response response = http::perform(request);
        const bool transient = response.transport != CURLE_OK || response.status >= 500;
        if (!transient || tries == kTries) return response;
    }
}

// The service's failure to give `what`, in words that name no secret.
Error failure(const std::string& base, const http::Response& response, const std::string& what) {
    Error error;
    error.httpStatus = static_cast<int>(response.status);
    error.code = "InstanceMetadataUnavailable";
    const std::string service = "The instance metadata service at " + base;
    if (response.transport != CURLE_OK) {
        error.kind = Error::Kind::Transport;
        error.message = service + " did not give " + what + ": " + response.transportMessage;
    } else {
        error.kind = Error::Kind::Service;
        error.message = service + " refused " + what + " (HTTP " + std::to_string(response.status) + ").";
    }
    return error;
}

Error unreadable(const std::string& base, const std::string& what) {
    return {Error::Kind::Service, 200, "InstanceMetadataUnreadable",
            "The instance metadata service at " + base + " gave " + what + " that cannot be read."};
}

std::string firstLine(const std::string& body) {
    std::string_view line(body);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

std::optional<std::string> metadataAddress(std::string_view url) {
    const auto endpoint = endpoint::parse(url);
    if (!endpoint || endpoint->scheme != "http" || !isMetadataOrLoopbackHost(withoutPort(endpoint->host))) {
        return std::nullopt;
    }
    return "http://" + endpoint->host;
}

std::optional<ExpiringCredentials> parseCredentials(std::string_view json) {
    const auto members = json::parseFlatObject(json);
    if (!members) return std::nullopt;
    const auto member = [&](const char* name) -> std::string {
        const auto found = members->find(name);
        return found == members->end() ? std::string() : found->second;
    };
    if (members->count("Code") > 0 && member("Code") != "Success") return std::nullopt;
    ExpiringCredentials fetched{{member("AccessKeyId"), member("SecretAccessKey"), member("Token")},
                                parseExpiration(member("Expiration"))};
    const Credentials& keys = fetched.credentials;
    if (keys.accessKeyId.empty() || keys.secretKey.empty() || keys.sessionToken.empty() || !fetched.expiresAt) {
        return std::nullopt;
    }
    return fetched;
}

Outcome<ExpiringCredentials> fetchCredentials(const std::string& base) {
    const http::Response token = exchange("PUT", base + kTokenPath,
                                          {{"X-aws-ec2-metadata-token-ttl-seconds", std::to_string(kTokenLifeSeconds)}});
    if (!token.success()) return {{}, failure(base, token, "a session token")};
    if (token.body.empty()) return {{}, unreadable(base, "a session token")};
    const std::vector<std::pair<std::string, std::string>> withToken{{kTokenHeader, token.body}};

    const http::Response roles = exchange("GET", base + kRolesPath, withToken);
    if (!roles.success()) return {{}, failure(base, roles, "the instance's role (is a role attached to it?)")};
    const std::string role = firstLine(roles.body);
    if (!isRoleName(role)) return {{}, unreadable(base, "a role name")};

    const std::string ofRole = "the credentials of role " + role;
    const http::Response credentials = exchange("GET", base + kRolesPath + uri::encode(role), withToken);
    if (!credentials.success()) return {{}, failure(base, credentials, ofRole)};
    std::optional<ExpiringCredentials> parsed = parseCredentials(credentials.body);
    if (!parsed) return {{}, unreadable(base, ofRole)};
    return {std::move(*parsed), {}};
}

}  // namespace s3::imds
