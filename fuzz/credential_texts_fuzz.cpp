// The texts credentials are read from: the metadata service's JSON document
// (from the network) and the AWS tools' profile files. Beyond not crashing
// or hanging: an accepted document has all four credentials, each of them
// as a string member of the object; every setting read from a profile is
// one line without the blanks around it.
#include "check.h"

#include "s3/instance_metadata.h"
#include "s3/json_object.h"
#include "storage/aws_profile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void checkDocument(std::string_view text) {
    const auto members = s3::json::parseFlatObject(text);
    const auto credentials = s3::imds::parseCredentials(text);
    if (!credentials) return;
    FUZZ_CHECK(members.has_value(), "accepted credentials come from an accepted object");
    FUZZ_CHECK(members->at("AccessKeyId") == credentials->credentials.accessKeyId &&
                   members->at("SecretAccessKey") == credentials->credentials.secretKey &&
                   members->at("Token") == credentials->credentials.sessionToken,
               "the credentials are the object's members");
    FUZZ_CHECK(!credentials->credentials.accessKeyId.empty() && !credentials->credentials.secretKey.empty() &&
                   !credentials->credentials.sessionToken.empty() && credentials->expiresAt.has_value(),
               "accepted credentials are complete");
}

void checkSetting(const std::string& value) {
    FUZZ_CHECK(value.find('\n') == std::string::npos, "a setting is one line");
    if (value.empty()) return;
    for (char end : {value.front(), value.back()}) {
        FUZZ_CHECK(end != ' ' && end != '\t', "a setting comes without the blanks around it");
    }
}

void checkProfile(std::string_view text) {
    for (std::string_view section : {"default", "profile dev"}) {
        const auto settings = readSection(text, section);
        if (!settings) continue;
        for (const std::string* value : {&settings->accessKeyId, &settings->secretKey, &settings->sessionToken,
                                         &settings->region, &settings->endpointUrl}) {
            checkSetting(*value);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkDocument(text);
    checkProfile(text);
    return 0;
}
