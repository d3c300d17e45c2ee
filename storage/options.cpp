/*
 * Reads the options text of a sign-in into CredentialOptions, and prepares the same kind of text
 * for a log. Both ways cut the text at ";" with split and take each item apart with readItem.
 * parseOptions then asks for one key after another, the first item of a key deciding, and checks
 * the endpoint and the addressing; the remaining values are taken as written. maskOptionsForLog
 * instead goes item by item and puts the text together again with certain values covered.
 */
#include "storage/options.h"

#include "s3/endpoint.h"

#include <vector>

namespace {

constexpr std::string_view kMask = "********";
constexpr std::string_view kInvalidEndpoint =
    "Invalid endpoint: use http:// or https:// followed by a host and an optional port.";
constexpr std::string_view kInvalidAddressing = "Invalid addressing: use path or virtual.";

// Gives at least one part, even for an empty text, and keeps empty parts: "a;;b" gives "a", "" and
// "b". The parts are views, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

struct Item {
    std::string key;        // lower-cased first "="-component
    std::string_view rest;  // everything after the first "="
    bool hasValue = false;
};

// Only the first "=" divides: "Token=a=b" gives the key "token" and the rest "a=b". Blanks are
// kept, so " token" is a different key from "token".
Item readItem(std::string_view item) {
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) return {lowerAscii(item), {}, false};
    return {lowerAscii(item.substr(0, equals)), item.substr(equals + 1), true};
}

// The value of the first item of `key`; an empty value counts as not given.
std::optional<std::string_view> firstValue(const std::vector<std::string_view>& items,
                                           std::string_view key) {
    for (std::string_view text : items) {
        const Item item = readItem(text);
        if (item.hasValue && item.key == key) {
            // The search ends here even though nothing was found: in "token=;token=x" the second
            // item is not reached.
            if (item.rest.empty()) return std::nullopt;
            return item.rest;
        }
    }
    return std::nullopt;
}

// The region is the second component only ("region=a=b" names "a"); an item
// "region" without "=" names no region and the scan goes on.
std::string firstRegion(const std::vector<std::string_view>& items) {
    for (std::string_view text : items) {
        const Item item = readItem(text);
        // split never answers an empty vector, so [0] exists; "region=" gives the empty text and
        // ends the scan.
        if (item.hasValue && item.key == "region") return std::string(split(item.rest, '=')[0]);
    }
    return {};
}

std::string_view maskUserInfo(std::string_view endpoint, std::string& buffer) {
    // The last "@" is taken, so one inside the password is covered with the rest.
    const size_t at = endpoint.rfind('@');
    if (at == std::string_view::npos) return endpoint;
    const size_t scheme = endpoint.find("://");
    // A "://" after the "@" does not open the endpoint, so the cover then starts at the first
    // character.
    const size_t start = (scheme == std::string_view::npos || scheme > at) ? 0 : scheme + 3;
    buffer = std::string(endpoint.substr(0, start)) + std::string(kMask) +
             std::string(endpoint.substr(at));
    return buffer;
}

}  // namespace

std::optional<std::string> normaliseEndpoint(std::string_view url) {
    const auto endpoint = s3::endpoint::parse(url);
    if (!endpoint) return std::nullopt;
    // Put together from the parsed scheme and host alone, so other parts of the URL are not
    // carried over.
    return endpoint->scheme + "://" + endpoint->host;
}

CredentialOptions parseOptions(const OptionalText& options) {
    CredentialOptions parsed;
    if (!options) return parsed;
    const std::vector<std::string_view> items = split(*options, ';');
    parsed.region = firstRegion(items);
    // An empty "endpoint=" counts as not given and leaves the member at its default instead of
    // being refused.
    if (const auto endpoint = firstValue(items, "endpoint")) {
        const auto normalised = normaliseEndpoint(*endpoint);
        if (!normalised) {
            parsed.error = kInvalidEndpoint;
            // Stops at the first error; the region is already set by then, but the later keys have
            // not been read.
            return parsed;
        }
        parsed.endpoint = *normalised;
    }
    if (const auto addressing = firstValue(items, "addressing")) {
        const std::string word = lowerAscii(*addressing);
        if (word != "path" && word != "virtual") {
            parsed.error = kInvalidAddressing;
            return parsed;
        }
        parsed.virtualAddressing = word == "virtual";
    }
    const std::pair<std::string_view, std::string CredentialOptions::*> kPlainValues[] = {
        {"token", &CredentialOptions::token},
        {"cafile", &CredentialOptions::caFile},
        {"profile", &CredentialOptions::profile},
        {"credentialsfile", &CredentialOptions::credentialsFile},
        {"configfile", &CredentialOptions::configFile},
        {"source", &CredentialOptions::source},
        {"imds", &CredentialOptions::imds},
        {"assumerole", &CredentialOptions::assumeRole},
        {"externalid", &CredentialOptions::externalId},
        {"sessionname", &CredentialOptions::sessionName},
        {"duration", &CredentialOptions::duration},
        {"stsendpoint", &CredentialOptions::stsEndpoint},
    };
    for (const auto& [key, field] : kPlainValues) {
        // The value is copied into the member's own string, so the result does not depend on the
        // options text. A key that is not given leaves its member alone.
        if (const auto value = firstValue(items, key)) parsed.*field = *value;
    }
    return parsed;
}

std::string maskOptionsForLog(std::string_view options) {
    std::string masked;
    const std::vector<std::string_view> items = split(options, ';');
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) masked += ';';
        const Item item = readItem(items[i]);
        // Cut from the item as written, since item.key is lowered and the log should show the
        // caller's own spelling.
        const std::string_view key = items[i].substr(0, items[i].find('='));
        // Judged by its key without the blanks around it: an item written
        // "; token=..." is not taken as the token, but its value is still the
        // caller's secret.
        const std::string_view name = withoutBlanks(item.key);
        // Holds the text that maskUserInfo may answer a view of, until it has been appended.
        std::string buffer;
        if (item.hasValue && (name == "token" || name == "externalid")) {
            masked += std::string(key) + "=" + std::string(kMask);
        } else if (item.hasValue && (name == "endpoint" || name == "stsendpoint" || name == "imds")) {
            masked += std::string(key) + "=" + std::string(maskUserInfo(item.rest, buffer));
        } else {
            // An item without "=" comes through here unchanged as well, whatever its key.
            masked += items[i];
        }
    }
    return masked;
}
