// Copy, deletion and presigned links against the configured server.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace storage_test {
namespace {

class Objects : public StorageServerTest {
protected:
    std::string presign(const std::string& bucket, const std::string& key,
                        std::vector<Value> more = {}) {
        std::vector<Value> parameters{text(bucket), text(key)};
        parameters.insert(parameters.end(), more.begin(), more.end());
        return plugin().call("STVN_GetPresignedURL", parameters);
    }
    std::string keysOf(const std::string& bucket) {
        EXPECT_EQ(plugin().call("STVN_GetBucket", {text(bucket)}), "0") << plugin().lastError();
        return plugin().call("STVN_GetBucketProperty", {text("keys"), number(0)});
    }
};

std::string expiresOf(const std::string& link) {
    std::smatch match;
    if (!std::regex_search(link, match, std::regex("[?&]X-Amz-Expires=([0-9]+)"))) return "none";
    return match[1];
}

struct AwkwardCopy {
    std::string source;
    std::string destination;
};

const std::vector<AwkwardCopy> kAwkwardCopies{
    {"a b c.txt", "copy of a b c.txt"},
    {"plus+sign", "100%+?#"},
    {"what?x=1&y#frag", "dir/../x"},
    {"naïve/ünïcødé.txt", "日本語/コピー"},
};

TEST_F(Objects, AwkwardKeysAreCopiedFetchedAndDeleted) {
    const std::string from = newBucket();
    const std::string to = newBucket();
    for (const AwkwardCopy& copy : kAwkwardCopies) {
        putObject(from, copy.source, "bytes of " + copy.source);
        ASSERT_EQ(plugin().call("STVN_CopyObject", {text(from), text(copy.source), text(to),
                                                    text(copy.destination)}),
                  "0")
            << copy.source << plugin().lastError();
        const std::string link = presign(to, copy.destination);
        const Fetched fetched = fetch(link);
        EXPECT_EQ(fetched.status, 200) << link;
        EXPECT_EQ(fetched.body, "bytes of " + copy.source) << link;
    }
    // Each key reached the server exactly as given, not re-encoded or resolved.
    EXPECT_EQ(keysOf(to), "100%+?#\ncopy of a b c.txt\ndir/../x\n日本語/コピー\n");

    for (const AwkwardCopy& copy : kAwkwardCopies) {
        EXPECT_EQ(plugin().call("STVN_DeleteObject", {text(to), text(copy.destination)}), "0")
            << copy.destination << plugin().lastError();
    }
    EXPECT_EQ(keysOf(to), "");
    EXPECT_EQ(keysOf(from), "a b c.txt\nnaïve/ünïcødé.txt\nplus+sign\nwhat?x=1&y#frag\n");
}

TEST_F(Objects, ServiceRefusalsAreRecordedWithTheirOwnSources) {
    const std::string bucket = newBucket();
    const std::string missing = test_support::uniqueBucketName("stv-missing");
    EXPECT_EQ(plugin().call("STVN_CopyObject",
                            {text(bucket), text("no such key"), text(bucket), text("copy")}),
              "!!ERROR!!");
    LastError error = plugin().lastError();
    EXPECT_EQ(error.code, "-400");
    EXPECT_EQ(error.source, "CopyObject");
    EXPECT_EQ(error.message, isRgw() ? "NoSuchKey (HTTP 404)" : "The specified key does not exist.");

    EXPECT_EQ(plugin().call("STVN_DeleteObject", {text(missing), text("k")}), "!!ERROR!!");
    error = plugin().lastError();
    EXPECT_EQ(error.code, "-400");
    EXPECT_EQ(error.source, "DeleteObject");
    EXPECT_FALSE(error.message.empty());

    // S3 answers a deletion of a key that is not there as done.
    EXPECT_EQ(plugin().call("STVN_DeleteObject", {text(bucket), text("never there")}), "0");
}

struct ExpiryCase {
    const char* name;
    std::vector<Value> minutes;
    std::string seconds;
};

void PrintTo(const ExpiryCase& row, std::ostream* out) { *out << row.name; }

class PresignExpiry : public Objects, public testing::WithParamInterface<ExpiryCase> {};

TEST_P(PresignExpiry, LinkCarriesTheLifetime) {
    // No request is made, so neither bucket nor key has to exist.
    const std::string link = presign("no-such-bucket", "no/such key", GetParam().minutes);
    EXPECT_EQ(expiresOf(link), GetParam().seconds) << link;
    EXPECT_EQ(plugin().lastError(), (LastError{"Success", "0", "Initialization"}));
}

INSTANTIATE_TEST_SUITE_P(Minutes, PresignExpiry,
                         testing::Values(ExpiryCase{"NotGiven", {}, "604800"},
                                         ExpiryCase{"EmptyText", {text("")}, "604800"},
                                         ExpiryCase{"OneMinute", {number(1)}, "60"},
                                         ExpiryCase{"FractionCutOff", {number(1.9)}, "60"},
                                         ExpiryCase{"NumberAsText", {text("15")}, "900"},
                                         ExpiryCase{"JustUnderSevenDays", {number(10079)}, "604740"},
                                         ExpiryCase{"SevenDays", {number(10080)}, "604800"},
                                         ExpiryCase{"PastSevenDays", {number(50000)}, "604800"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Objects, NonPositiveExpiryIsRefused) {
    const LastError refused{"Expiry must be a positive number of minutes.", "-4", "GetPresignedURL"};
    for (const Value& minutes : {number(0), number(-5), text("soon")}) {
        EXPECT_EQ(presign("b", "k", {minutes}), "!!ERROR!!");
        EXPECT_EQ(plugin().lastError(), refused);
    }
}

TEST_F(Objects, PresignedLinkFetchesTheBytesAndATamperedOneDoesNot) {
    const std::string bucket = newBucket();
    putObject(bucket, "report 1.pdf", "pdf bytes");
    const std::string link = presign(bucket, "report 1.pdf", {number(5)});
    EXPECT_EQ(link.rfind(server().endpoint + "/" + bucket + "/report%201.pdf?", 0), 0u) << link;
    const Fetched fetched = fetch(link);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "pdf bytes");
    if (!isRgw()) return;  // only RGW checks link signatures
    const std::string tampered = std::regex_replace(link, std::regex("X-Amz-Signature=.{4}"),
                                                    "X-Amz-Signature=0000");
    ASSERT_NE(tampered, link);
    EXPECT_EQ(fetch(tampered).status, 403);
}

// The longest key S3 stores goes through; one byte more is refused here, and
// a bucket name up to the legacy limit still reaches the service, which
// answers for itself.
TEST_F(Objects, NamesAtTheLimitsReachTheServiceAndLongerOnesDoNot) {
    const std::string bucket = newBucket();
    std::string longest = "folder/";
    while (longest.size() + 2 <= 1024) longest += "é";
    longest.resize(1024, 'k');
    putObject(bucket, "seed", "the longest key");
    ASSERT_EQ(plugin().call("STVN_CopyObject", {text(bucket), text("seed"), text(bucket), text(longest)}), "0")
        << plugin().lastError();
    EXPECT_EQ(fetch(presign(bucket, longest)).body, "the longest key");
    EXPECT_EQ(plugin().call("STVN_DeleteObject", {text(bucket), text(longest + "k")}), "!!ERROR!!");
    EXPECT_EQ(plugin().lastError().code, "-4");
    EXPECT_EQ(plugin().call("STVN_DeleteObject", {text(bucket), text(longest)}), "0") << plugin().lastError();
    EXPECT_EQ(keysOf(bucket), "seed\n");

    EXPECT_EQ(plugin().call("STVN_CreateBucket", {text(std::string(255, 'b'))}), "!!ERROR!!");
    const LastError refused = plugin().lastError();
    EXPECT_EQ(refused.code, "-400") << refused;
    EXPECT_EQ(refused.source, "CreateFolder");
    EXPECT_EQ(plugin().call("STVN_CreateBucket", {text(std::string(256, 'b'))}), "!!ERROR!!");
    EXPECT_EQ(plugin().lastError(), (LastError{"The bucket name is longer than 255 bytes.", "-4", "CreateFolder"}));
}

}  // namespace
}  // namespace storage_test
