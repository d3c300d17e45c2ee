// The options text of STVN_UseCredentials comes from the solution, and a
// part of it may be a password or a token. Beyond not crashing: an accepted
// endpoint is exactly scheme://host[:port] (nothing that could add a path,
// a query or user information to later URLs) and reads the same when parsed
// again; an error never echoes what was given; the log form keeps the items
// but never the value of a token or an external ID, nor the user
// information of an address (endpoint, stsendpoint, imds).
#include "check.h"

#include "storage/options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> items(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(';', start)) != std::string_view::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

std::string_view keyOf(std::string_view item) { return item.substr(0, item.find('=')); }

// The log masks a secret item even when blanks stand around its key.
std::string_view trimmedBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Unreserved characters, and the ":" and brackets of a port and an IPv6
// literal: nothing that could start a path, a query, a fragment or user
// information, or be decoded into one.
bool isAuthorityChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == ':' || c == '[' || c == ']';
}

void checkEndpoint(const std::string& endpoint) {
    if (endpoint.empty()) return;
    const std::size_t separator = endpoint.find("://");
    FUZZ_CHECK(endpoint.compare(0, separator, "http") == 0 || endpoint.compare(0, separator, "https") == 0,
               "an endpoint's scheme is http or https");
    const std::string_view authority = std::string_view(endpoint).substr(separator + 3);
    FUZZ_CHECK(!authority.empty(), "an endpoint names a host");
    for (char c : authority) FUZZ_CHECK(isAuthorityChar(c), "an endpoint holds only a host and a port");
    FUZZ_CHECK(normaliseEndpoint(endpoint) == endpoint, "a normalised endpoint stays as it is");
}

void checkLogForm(std::string_view text) {
    const std::string masked = maskOptionsForLog(text);
    const std::vector<std::string_view> given = items(text);
    const std::vector<std::string_view> logged = items(masked);
    FUZZ_CHECK(given.size() == logged.size(), "the log form keeps every item");
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string key = lowerAscii(trimmedBlanks(keyOf(given[i])));
        const bool hasValue = given[i].find('=') != std::string_view::npos;
        if (hasValue && (key == "token" || key == "externalid")) {
            FUZZ_CHECK(logged[i] == std::string(keyOf(given[i])) + "=********", "a token or an external ID is masked");
        } else if (hasValue && (key == "endpoint" || key == "stsendpoint" || key == "imds")) {
            const std::string_view value = logged[i].substr(logged[i].find('=') + 1);
            const std::size_t at = value.rfind('@');
            const std::size_t scheme = value.find("://");
            const std::size_t start = scheme == std::string_view::npos || scheme > at ? 0 : scheme + 3;
            FUZZ_CHECK(at == std::string_view::npos || value.substr(start, at - start) == "********",
                       "an address's user information is masked");
        } else {
            FUZZ_CHECK(logged[i] == given[i], "other items are logged as given");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CredentialOptions parsed = parseOptions(text);
    if (parsed.valid()) {
        checkEndpoint(parsed.endpoint);
    } else {
        // No error text has an "@"; a given "@" (user:password@host) in it
        // would mean the error echoes what was given.
        FUZZ_CHECK(text.find('@') == std::string::npos || parsed.error.find('@') == std::string::npos,
                   "an error never echoes the options");
    }
    checkLogForm(text);
    const std::optional<std::string> alone = normaliseEndpoint(text);
    if (alone) checkEndpoint(*alone);
    return 0;
}
