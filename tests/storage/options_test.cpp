#include "storage/options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RegionCase {
    OptionalText options;
    std::string region;
};

void PrintTo(const RegionCase& row, std::ostream* out) { *out << testing::PrintToString(row.options); }

class OptionsRegion : public testing::TestWithParam<RegionCase> {};

TEST_P(OptionsRegion, NamesTheRegion) {
    const CredentialOptions parsed = parseOptions(GetParam().options);
    EXPECT_TRUE(parsed.valid()) << parsed.error;
    EXPECT_EQ(parsed.region, GetParam().region);
}

INSTANTIATE_TEST_SUITE_P(
    Items, OptionsRegion,
    testing::Values(RegionCase{"Region=eu-west-1", "eu-west-1"},
                    RegionCase{"REGION=EU-WEST-1", "EU-WEST-1"},  // the value keeps its case
                    RegionCase{"a=1;region=us-west-2;region=eu-west-1", "us-west-2"},
                    RegionCase{";region=eu-west-1", "eu-west-1"},
                    RegionCase{"x=region;region=eu-west-1", "eu-west-1"},
                    RegionCase{"region=eu-west-1=x", "eu-west-1"},
                    RegionCase{"region=", ""}, RegionCase{std::nullopt, ""},
                    RegionCase{"", ""}, RegionCase{"a=1;b=2", ""},
                    RegionCase{" region=eu-west-1", ""},
                    RegionCase{"region= eu-west-1 ", " eu-west-1 "},
                    RegionCase{"region=nowhere-9", "nowhere-9"},
                    // "region" without "=" names nothing; a later item still can.
                    RegionCase{"region", ""}, RegionCase{"region;region=eu-west-2", "eu-west-2"},
                    // The first region item wins even when it is empty.
                    RegionCase{"region=;region=eu-west-1", ""}));

TEST(Options, EndpointIsNormalisedAndSwitchesToPathAddressing) {
    const CredentialOptions parsed =
        parseOptions("ENDPOINT=HTTP://127.0.0.1:7480/;region=eu-west-1");
    ASSERT_TRUE(parsed.valid()) << parsed.error;
    EXPECT_EQ(parsed.endpoint, "http://127.0.0.1:7480");
    EXPECT_FALSE(parsed.usesVirtualAddressing());
    EXPECT_EQ(parsed.region, "eu-west-1");
}

TEST(Options, WithoutEndpointAddressingIsVirtual) {
    EXPECT_TRUE(parseOptions("region=eu-west-1").usesVirtualAddressing());
    EXPECT_FALSE(parseOptions("addressing=PATH").usesVirtualAddressing());
    EXPECT_TRUE(parseOptions("endpoint=https://s3.local;Addressing=virtual").usesVirtualAddressing());
}

TEST(Options, TokenIsEverythingAfterTheFirstEquals) {
    const CredentialOptions parsed = parseOptions("token=ab=c/d+e==;region=us-east-2");
    EXPECT_EQ(parsed.token, "ab=c/d+e==");
    EXPECT_EQ(parsed.region, "us-east-2");
}

TEST(Options, CaFileIsEverythingAfterTheFirstEquals) {
    const CredentialOptions parsed = parseOptions("region=eu-west-1;CAFile=/etc/s3 ca/a=b.pem");
    ASSERT_TRUE(parsed.valid()) << parsed.error;
    EXPECT_EQ(parsed.caFile, "/etc/s3 ca/a=b.pem");
    EXPECT_EQ(parsed.region, "eu-west-1");
}

TEST(Options, FirstItemOfAKeyWinsAndEmptyMeansNotGiven) {
    EXPECT_EQ(parseOptions("token=one;token=two").token, "one");
    EXPECT_EQ(parseOptions("cafile=;cafile=/b").caFile, "");
    EXPECT_EQ(parseOptions("cafile=/a;cafile=/b").caFile, "/a");
    EXPECT_EQ(parseOptions("endpoint=;endpoint=http://h").endpoint, "");
    EXPECT_TRUE(parseOptions("addressing=").valid());
}

struct EndpointCase {
    std::string url;
    std::optional<std::string> normalised;
};

void PrintTo(const EndpointCase& row, std::ostream* out) { *out << testing::PrintToString(row.url); }

class Endpoints : public testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoints, OnlySchemeHostAndPortAreAccepted) {
    EXPECT_EQ(normaliseEndpoint(GetParam().url), GetParam().normalised);
}

// The URL rules themselves belong to the S3 layer; these show what the
// options make of its answer.
INSTANTIATE_TEST_SUITE_P(
    Urls, Endpoints,
    testing::Values(EndpointCase{"http://127.0.0.1:7480", "http://127.0.0.1:7480"},
                    EndpointCase{"Https://S3.example.com:443/", "https://s3.example.com"},
                    EndpointCase{"http://[::1]:9000", "http://[::1]:9000"},
                    EndpointCase{"ftp://127.0.0.1", std::nullopt},
                    EndpointCase{"127.0.0.1:7480", std::nullopt},
                    EndpointCase{"http://host:65536", std::nullopt},
                    EndpointCase{"http://host/path", std::nullopt},
                    EndpointCase{"http://host?x=1", std::nullopt},
                    EndpointCase{"http://user:pw@host", std::nullopt}));

TEST(Options, InvalidEndpointOrAddressingMakesTheTextInvalid) {
    const CredentialOptions endpoint = parseOptions("region=eu-west-1;endpoint=http://u:secret@h");
    EXPECT_FALSE(endpoint.valid());
    EXPECT_EQ(endpoint.error,
              "Invalid endpoint: use http:// or https:// followed by a host and an optional port.");
    EXPECT_EQ(endpoint.error.find("secret"), std::string::npos);

    const CredentialOptions addressing = parseOptions("addressing=dns");
    EXPECT_FALSE(addressing.valid());
    EXPECT_EQ(addressing.error, "Invalid addressing: use path or virtual.");
}

TEST(Options, SourceKeysAreReadAsGivenFirstItemWinning) {
    const CredentialOptions parsed = parseOptions(std::string(
        "Profile=dev;profile=other;credentialsfile=filelinux:/a b/c;CONFIGFILE=/x=y;source=Instance;"
        "imds=http://127.0.0.1:9;assumerole=arn:aws:iam::1:role/r;externalid=e=1;sessionname=s;"
        "duration=900;stsendpoint=http://127.0.0.1:5000"));
    ASSERT_TRUE(parsed.valid()) << parsed.error;
    EXPECT_EQ(parsed.profile, "dev");
    EXPECT_EQ(parsed.credentialsFile, "filelinux:/a b/c");
    EXPECT_EQ(parsed.configFile, "/x=y");
    EXPECT_EQ(parsed.source, "Instance");
    EXPECT_EQ(parsed.imds, "http://127.0.0.1:9");
    EXPECT_EQ(parsed.assumeRole, "arn:aws:iam::1:role/r");
    EXPECT_EQ(parsed.externalId, "e=1");
    EXPECT_EQ(parsed.sessionName, "s");
    EXPECT_EQ(parsed.duration, "900");
    EXPECT_EQ(parsed.stsEndpoint, "http://127.0.0.1:5000");
}

TEST(Options, LogFormMasksExternalIdsAndTheUserInfoOfEveryAddress) {
    EXPECT_EQ(maskOptionsForLog("profile=dev;ExternalId=shared-secret;source=instance"),
              "profile=dev;ExternalId=********;source=instance");
    EXPECT_EQ(maskOptionsForLog("stsendpoint=https://u:pw@sts.example.com;imds=http://u:pw@127.0.0.1:1"),
              "stsendpoint=https://********@sts.example.com;imds=http://********@127.0.0.1:1");
    EXPECT_EQ(maskOptionsForLog("assumerole=arn:aws:iam::1:role/r;sessionname=s;duration=900"),
              "assumerole=arn:aws:iam::1:role/r;sessionname=s;duration=900");
}

TEST(Options, LogFormMasksTokensAndEndpointUserInfo) {
    EXPECT_EQ(maskOptionsForLog("region=eu-west-1;Token=abc=def;x"),
              "region=eu-west-1;Token=********;x");
    EXPECT_EQ(maskOptionsForLog("endpoint=http://user:pw@host:1;token="),
              "endpoint=http://********@host:1;token=********");
    EXPECT_EQ(maskOptionsForLog("endpoint=http://127.0.0.1:7480"), "endpoint=http://127.0.0.1:7480");
    EXPECT_EQ(maskOptionsForLog("token"), "token");
    // Blanks around a key: such an item is not used, but its value is still a secret.
    EXPECT_EQ(maskOptionsForLog("endpoint=http://h:1; token=abc;\tEndpoint =http://u:pw@h"),
              "endpoint=http://h:1; token=********;\tEndpoint =http://********@h");
}

}  // namespace
