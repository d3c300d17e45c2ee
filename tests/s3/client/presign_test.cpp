#include <gtest/gtest.h>

#include "s3/client.h"
#include "s3/sigv4.h"
#include "tests/support/time_zone.h"

namespace {

constexpr int64_t kExampleTime = 1369353600;  // 2013-05-24T00:00:00Z

s3::Client exampleClient(const std::string& region) {
    s3::ClientConfig config;
    config.region = region;
    return s3::Client({"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""}, config);
}

std::string getLink(const std::string& region, const std::string& key, int64_t seconds) {
    return exampleClient(region).presign({.bucket = "examplebucket", .key = key, .expiresSeconds = seconds},
                                         kExampleTime);
}

TEST(PresignedLink, ReproducesThePublishedExample) {
    const test_support::ScopedTimeZone tokyo(test_support::kTokyoZone);  // the link's date is UTC wherever we run
    EXPECT_EQ(getLink("us-east-1", "test.txt", 86400),
              "https://examplebucket.s3.amazonaws.com/test.txt"
              "?X-Amz-Algorithm=AWS4-HMAC-SHA256"
              "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
              "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
              "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(PresignedLink, NamesTheRegionsHostAndScope) {
    const std::string url = getLink("eu-west-1", "a b.txt", 60);
    EXPECT_EQ(url.rfind("https://examplebucket.s3.eu-west-1.amazonaws.com/a%20b.txt?", 0), 0u) << url;
    EXPECT_NE(url.find("%2F20130524%2Feu-west-1%2Fs3%2Faws4_request"), std::string::npos) << url;
    EXPECT_NE(url.find("X-Amz-Expires=60&"), std::string::npos) << url;
}

TEST(PresignedLink, NoLinkForAnExpiryS3WouldRefuseOrAnUnusableRegion) {
    EXPECT_EQ(getLink("us-east-1", "k", 0), "");
    EXPECT_EQ(getLink("us-east-1", "k", 604801), "");
    EXPECT_EQ(getLink("bad/region", "k", 60), "");
    EXPECT_NE(getLink("us-east-1", "k", 604800), "");
}

// A link for each method and addressing style, checked against an
// independent signer: botocore's generate_presigned_url with the same keys
// at the same time (botocore_presigned_links.py prints these).
struct MethodCase {
    const char* name;
    const char* method;
    const char* contentType;
    bool virtualAddressing;
    const char* prefix;
    const char* signedHeaders;
    const char* signature;
};

void PrintTo(const MethodCase& row, std::ostream* out) { *out << row.name; }

class PresignedMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(PresignedMethods, MatchBotocore) {
    s3::ClientConfig config;
    config.virtualAddressing = GetParam().virtualAddressing;
    if (!config.virtualAddressing) config.endpoint = "http://127.0.0.1:7480";
    const s3::Client client({"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""}, config);
    const std::string link = client.presign({.method = GetParam().method,
                                             .bucket = "examplebucket",
                                             .key = "a b/\xC3\xBCn\xC3\xAF.pdf",
                                             .expiresSeconds = 3600,
                                             .contentType = GetParam().contentType},
                                            kExampleTime);
    EXPECT_EQ(link, std::string(GetParam().prefix) +
                        "/a%20b/%C3%BCn%C3%AF.pdf?X-Amz-Algorithm=AWS4-HMAC-SHA256"
                        "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
                        "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=" +
                        GetParam().signedHeaders + "&X-Amz-Signature=" + GetParam().signature);
}

constexpr const char* kVirtualHost = "https://examplebucket.s3.amazonaws.com";
constexpr const char* kPathStyle = "http://127.0.0.1:7480/examplebucket";

INSTANTIATE_TEST_SUITE_P(
    Table, PresignedMethods,
    ::testing::Values(
        MethodCase{"VirtualGet", "GET", "", true, kVirtualHost, "host",
                   "4feba276a359da650ef7b605ba13788889311ff3a3ed31b909724870138b65f2"},
        MethodCase{"VirtualPut", "PUT", "", true, kVirtualHost, "host",
                   "3f4a84acec74b19ba61149a22ebe80271c0871a7a74ecdeb0b17e1fad8cee431"},
        MethodCase{"VirtualPutWithType", "PUT", "application/pdf", true, kVirtualHost, "content-type%3Bhost",
                   "1a89c5147d7e46d4e4d32ecc751a79ada232500ceba9293d76ab8c956945e1e5"},
        MethodCase{"VirtualHead", "HEAD", "", true, kVirtualHost, "host",
                   "c855995197968e4bc9f5c2cdbb57dd176485e964e6bb164f365a34493cdb0622"},
        MethodCase{"VirtualDelete", "DELETE", "", true, kVirtualHost, "host",
                   "f6573b3ca920763fc4688d7ccafe4dfd170820bde7c6d59c2c4a995275af7580"},
        MethodCase{"PathGet", "GET", "", false, kPathStyle, "host",
                   "0cdd4e9635ad9728f869315994151ac2a215dbb25f2ef0654e3da1d2a663b1e8"},
        MethodCase{"PathPut", "PUT", "", false, kPathStyle, "host",
                   "21e23632d00b9a667cfeefeef15381c5032f62602f134eaceb258caf17d4e211"},
        MethodCase{"PathPutWithType", "PUT", "application/pdf", false, kPathStyle, "content-type%3Bhost",
                   "79913f4c968d533cbc70660d094d621d2e947ed73b724cf05029208aefbeb3c9"},
        MethodCase{"PathHead", "HEAD", "", false, kPathStyle, "host",
                   "be280429c1e18137008e5452c8c1d9d081d8474d6c3dc2db709d3512909176f0"},
        MethodCase{"PathDelete", "DELETE", "", false, kPathStyle, "host",
                   "fd084d1b9dfa362216642dbcf65cd0f1bab9ab3513c9c2c606f019d97fb37e34"}),
    [](const auto& row) { return std::string(row.param.name); });

// What a PUT link with a signed content type signs: the method, the
// content-type header beside host, and an unsigned payload.
TEST(PresignedLink, CanonicalRequestOfAPutWithItsType) {
    s3::sigv4::Request request;
    request.method = "PUT";
    request.path = "/examplebucket/a%20b.pdf";
    request.query = {{"X-Amz-Expires", "3600"}, {"X-Amz-SignedHeaders", "content-type;host"}};
    EXPECT_EQ(s3::sigv4::canonicalRequest(request, {{"Host", "127.0.0.1:7480"}, {"Content-Type", " application/pdf "}}),
              "PUT\n/examplebucket/a%20b.pdf\nX-Amz-Expires=3600&X-Amz-SignedHeaders=content-type%3Bhost\n"
              "content-type:application/pdf\nhost:127.0.0.1:7480\n\ncontent-type;host\nUNSIGNED-PAYLOAD");
}

TEST(PresignedLink, NoLinkForAnotherMethodOrATypeOutsideAPut) {
    const s3::Client client = exampleClient("us-east-1");
    const auto link = [&](const char* method, const char* type) {
        return client.presign(
            {.method = method, .bucket = "examplebucket", .key = "k", .expiresSeconds = 60, .contentType = type},
            kExampleTime);
    };
    EXPECT_EQ(link("POST", ""), "");
    EXPECT_EQ(link("get", ""), "");
    EXPECT_EQ(link("GET", "text/plain"), "");
    EXPECT_EQ(link("PUT", "text/plain\r\nx-amz-acl: public-read"), "");
    EXPECT_NE(link("PUT", "text/plain"), "");
}

}  // namespace
