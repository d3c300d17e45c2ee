// The instance metadata client against the scripted server, and the pure
// parts it reads with: expiries, the credentials document, the addresses
// imds= may name.
#include "s3/instance_metadata.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "s3/json_object.h"
#include "tests/s3/client/fault_server.h"

namespace s3_client_test {
namespace {

using Kind = ScriptedAnswer::Kind;
using namespace std::chrono_literals;

const std::string kToken = "AQAEAMetadataTokenNeverShown==";
const std::string kDocument =
    R"({"Code":"Success","LastUpdated":"2024-03-05T13:07:09Z","Type":"AWS-HMAC","AccessKeyId":"ASIAEXAMPLE",)"
    R"("SecretAccessKey":"wJalr\/Secret","Token":"IQoJb3JpZ2luTokenValue","Expiration":"2024-03-05T19:07:09Z"})";

const s3::SystemTime kExpiry = std::chrono::system_clock::from_time_t(1709665629);  // 2024-03-05T19:07:09Z

TEST(InstanceMetadata, HandshakeAsksForATokenThenTheRoleThenItsCredentials) {
    FaultServer server;
    server.script({{200, kToken}, {200, "stratovane-role\n"}, {200, kDocument}});
    const auto fetched = s3::imds::fetchCredentials(server.endpoint());
    ASSERT_TRUE(fetched.ok()) << fetched.error.message;
    EXPECT_EQ(fetched.value.credentials.accessKeyId, "ASIAEXAMPLE");
    EXPECT_EQ(fetched.value.credentials.secretKey, "wJalr/Secret");
    EXPECT_EQ(fetched.value.credentials.sessionToken, "IQoJb3JpZ2luTokenValue");
    EXPECT_EQ(fetched.value.expiresAt, kExpiry);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/latest/api/token");
    EXPECT_EQ(requests[0].header("x-aws-ec2-metadata-token-ttl-seconds"), "21600");
    EXPECT_EQ(requests[0].header("x-aws-ec2-metadata-token"), "");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/latest/meta-data/iam/security-credentials/");
    EXPECT_EQ(requests[2].target, "/latest/meta-data/iam/security-credentials/stratovane-role");
    for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("x-aws-ec2-metadata-token"), kToken);
}

struct FailureCase {
    const char* name;
    std::vector<ScriptedAnswer> script;
    const char* message;  // after "The instance metadata service at ENDPOINT "
    size_t requests;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class MetadataFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MetadataFailure, SaysWhatFailedAndNamesNoSecret) {
    FaultServer server;
    server.script(GetParam().script);
    const auto fetched = s3::imds::fetchCredentials(server.endpoint());
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error.message, "The instance metadata service at " + server.endpoint() + " " + GetParam().message);
    EXPECT_EQ(fetched.error.message.find(kToken), std::string::npos);
    EXPECT_EQ(server.requests().size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MetadataFailure,
    ::testing::Values(
        FailureCase{"TokenRefused", {{403, "Forbidden"}}, "refused a session token (HTTP 403).", 1},
        FailureCase{"EmptyToken", {{200, ""}}, "gave a session token that cannot be read.", 1},
        FailureCase{"TokenNotTaken",
                    {{200, kToken}, {401, "Unauthorized"}},
                    "refused the instance's role (is a role attached to it?) (HTTP 401).",
                    2},
        FailureCase{"NoRole",
                    {{200, kToken}, {404, "Not Found"}},
                    "refused the instance's role (is a role attached to it?) (HTTP 404).",
                    2},
        FailureCase{"RoleNameThatIsAPath", {{200, kToken}, {200, "../../user-data"}}, "gave a role name that cannot be read.", 2},
        FailureCase{"CredentialsRefused",
                    {{200, kToken}, {200, "r"}, {401, ""}},
                    "refused the credentials of role r (HTTP 401).",
                    3},
        FailureCase{"DocumentNotJson",
                    {{200, kToken}, {200, "r"}, {200, "<html>captive portal</html>"}},
                    "gave the credentials of role r that cannot be read.",
                    3},
        FailureCase{"CodeIsNotSuccess",
                    {{200, kToken}, {200, "r"}, {200, R"({"Code":"AssumeRoleUnauthorizedAccess","Message":"x"})"}},
                    "gave the credentials of role r that cannot be read.",
                    3},
        FailureCase{"ServerErrorTwice",
                    {{500, ""}, {503, ""}},
                    "refused a session token (HTTP 503).",
                    2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(InstanceMetadata, ServerErrorIsTriedOnceMore) {
    FaultServer server;
    server.script({{503, ""}, {200, kToken}, {200, "r"}, {200, kDocument}});
    const auto fetched = s3::imds::fetchCredentials(server.endpoint());
    EXPECT_TRUE(fetched.ok()) << fetched.error.message;
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST(InstanceMetadata, SlowAnswerIsGivenUpAfterASecondAndTriedOnceMore) {
    FaultServer server;
    server.script({{200, "", {}, Kind::Stall}, {200, kToken}, {200, "r"}, {200, kDocument}});
    const auto started = std::chrono::steady_clock::now();
    const auto fetched = s3::imds::fetchCredentials(server.endpoint());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(fetched.ok()) << fetched.error.message;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
}

TEST(InstanceMetadata, TwoSlowAnswersFailTheFetch) {
    FaultServer server;
    server.script({{200, "", {}, Kind::Stall}, {200, "", {}, Kind::Stall}, {200, kToken}});
    const auto started = std::chrono::steady_clock::now();
    const auto fetched = s3::imds::fetchCredentials(server.endpoint());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error.message.rfind("The instance metadata service at " + server.endpoint() +
                                              " did not give a session token: ",
                                          0),
              0u)
        << fetched.error.message;
    EXPECT_EQ(fetched.error.code, "InstanceMetadataUnavailable");
    EXPECT_LT(took, 5s);
}

struct ExpirationCase {
    const char* name;
    const char* text;
    std::optional<int64_t> seconds;
};

void PrintTo(const ExpirationCase& row, std::ostream* out) { *out << row.name; }

class Expiration : public ::testing::TestWithParam<ExpirationCase> {};

TEST_P(Expiration, ReadsUtcIso8601Only) {
    const auto parsed = s3::parseExpiration(GetParam().text);
    if (!GetParam().seconds) {
        EXPECT_FALSE(parsed.has_value());
    } else {
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(std::chrono::system_clock::to_time_t(*parsed), *GetParam().seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Expiration,
    ::testing::Values(ExpirationCase{"Zulu", "2024-03-05T19:07:09Z", 1709665629},
                      ExpirationCase{"Fraction", "2026-12-21T15:45:00.114867Z", 1797867900},
                      ExpirationCase{"ZeroOffset", "2024-03-05T19:07:09+00:00", 1709665629},
                      ExpirationCase{"OtherOffset", "2024-03-05T19:07:09+01:00", std::nullopt},
                      ExpirationCase{"NoZone", "2024-03-05T19:07:09", std::nullopt},
                      ExpirationCase{"EmptyFraction", "2024-03-05T19:07:09.Z", std::nullopt},
                      ExpirationCase{"Month13", "2024-13-05T19:07:09Z", std::nullopt},
                      ExpirationCase{"BeyondTheClock", "4048-03-05T19:07:09Z", std::nullopt},
                      ExpirationCase{"BeforeTheEpoch", "1969-12-31T23:59:59Z", std::nullopt},
                      ExpirationCase{"Letters", "2024-0x-05T19:07:09Z", std::nullopt},
                      ExpirationCase{"Empty", "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(InstanceMetadata, DocumentNeedsKeysTokenAndExpiry) {
    EXPECT_TRUE(s3::imds::parseCredentials(kDocument).has_value());
    EXPECT_TRUE(s3::imds::parseCredentials(
                    R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":"T","Expiration":"2024-03-05T19:07:09Z"})")
                    .has_value());
    for (const char* missing : {"AccessKeyId", "SecretAccessKey", "Token", "Expiration"}) {
        std::string document = kDocument;
        const size_t at = document.find(std::string("\"") + missing + "\"");
        document.replace(at + 1, 1, "x");  // the member renamed away
        EXPECT_FALSE(s3::imds::parseCredentials(document).has_value()) << missing;
    }
}

struct JsonCase {
    const char* name;
    const char* text;
    std::optional<std::map<std::string, std::string>> members;
};

void PrintTo(const JsonCase& row, std::ostream* out) { *out << row.name; }

class FlatJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(FlatJson, ReadsStringMembersOfOneFlatObject) { EXPECT_EQ(s3::json::parseFlatObject(GetParam().text), GetParam().members); }

using Members = std::map<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Texts, FlatJson,
    ::testing::Values(JsonCase{"Empty", " { } ", Members{}},
                      JsonCase{"Strings", R"({"a":"1", "b" : "two"})", Members{{"a", "1"}, {"b", "two"}}},
                      JsonCase{"ScalarsLeftOut", R"({"n":-1.5e3,"t":true,"f":false,"z":null,"s":"x"})", Members{{"s", "x"}}},
                      JsonCase{"Escapes", R"({"e":"q\"b\\s\/n\nt\tu\u00e9\ud83d\ude00"})",
                               Members{{"e", "q\"b\\s/n\nt\tu\xc3\xa9\xf0\x9f\x98\x80"}}},
                      JsonCase{"LoneSurrogate", R"({"e":"\ud83d"})", std::nullopt},
                      JsonCase{"BadEscape", R"({"e":"\x"})", std::nullopt},
                      JsonCase{"RawControl", "{\"e\":\"a\nb\"}", std::nullopt},
                      JsonCase{"Nested", R"({"o":{"a":"1"}})", std::nullopt},
                      JsonCase{"Array", R"({"o":["a"]})", std::nullopt},
                      JsonCase{"NameTwice", R"({"a":"1","a":"2"})", std::nullopt},
                      JsonCase{"TextAfter", R"({"a":"1"} x)", std::nullopt},
                      JsonCase{"Unclosed", R"({"a":"1")", std::nullopt},
                      JsonCase{"TrailingComma", R"({"a":"1",})", std::nullopt},
                      JsonCase{"NotAnObject", R"("a")", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

struct AddressCase {
    const char* name;
    const char* url;
    std::optional<std::string> address;
};

void PrintTo(const AddressCase& row, std::ostream* out) { *out << row.name; }

class MetadataAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MetadataAddress, OnlyTheServiceOrThisMachineOverHttp) {
    EXPECT_EQ(s3::imds::metadataAddress(GetParam().url), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, MetadataAddress,
    ::testing::Values(AddressCase{"LinkLocal", "http://169.254.169.254", "http://169.254.169.254"},
                      AddressCase{"LinkLocalSlash", "http://169.254.169.254/", "http://169.254.169.254"},
                      AddressCase{"IPv6Service", "http://[fd00:ec2::254]", "http://[fd00:ec2::254]"},
                      AddressCase{"LoopbackWithPort", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                      AddressCase{"OtherLoopback", "HTTP://127.1.2.3:9", "http://127.1.2.3:9"},
                      AddressCase{"IPv6Loopback", "http://[::1]:81", "http://[::1]:81"},
                      AddressCase{"Https", "https://169.254.169.254", std::nullopt},
                      AddressCase{"OtherHost", "http://metadata.example.com", std::nullopt},
                      AddressCase{"LocalhostByName", "http://localhost:8080", std::nullopt},
                      AddressCase{"PrivateAddress", "http://10.0.0.1", std::nullopt},
                      AddressCase{"NotQuiteLoopback", "http://127.0.0.1.example.com", std::nullopt},
                      AddressCase{"Path", "http://127.0.0.1:8080/latest", std::nullopt},
                      AddressCase{"UserInfo", "http://u:p@127.0.0.1", std::nullopt},
                      AddressCase{"NoScheme", "169.254.169.254", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace s3_client_test
