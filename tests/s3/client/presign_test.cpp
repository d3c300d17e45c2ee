#include <gtest/gtest.h>

#include "s3/client.h"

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

}  // namespace
