// STVN_HeadObject against the configured server: what an upload stored, read
// back by one HEAD request.
#include "server_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace storage_test {
namespace {

class HeadObjects : public StorageServerTest {
protected:
    // Without more, the answer is the JSON of the whole object; a property name as the third
    // parameter narrows it to one value.
    std::string head(const std::string& bucket, const std::string& key, std::vector<Value> more = {}) {
        std::vector<Value> parameters{text(bucket), text(key)};
        parameters.insert(parameters.end(), more.begin(), more.end());
        return plugin().call("STVN_HeadObject", parameters);
    }
    std::string property(const std::string& bucket, const std::string& key, const std::string& name) {
        return head(bucket, key, {text(name)});
    }
    // Seeds with headers apart from the plug-in; the service's code when it refuses them.
    std::string seed(const std::string& bucket, const std::string& key, const s3::UploadHeaders& headers) {
        // An accepted upload gives an empty code, which is what StoredAs compares with on servers
        // other than RGW.
        return tryPutObject(bucket, key, "seeded", headers).code;
    }
};

TEST_F(HeadObjects, AnUploadIsDescribedWithTheTypeOfItsFile) {
    const std::string bucket = newBucket();
    const test_support::TempDir folder("stv-head");
    // The upper-case extension is deliberate: the upload must still be given the type image/png.
    test_support::writePatternFile(folder / "Scan 7.PNG", 3000, 4);
    ASSERT_EQ(plugin().call("STVN_PostObject", {text(bucket), text("scans/7"), text((folder / "Scan 7.PNG").string())}),
              "0")
        << plugin().lastError();
    const std::string json = head(bucket, "scans/7");
    // The listing has to be loaded before a property of its first entry can be read. The bucket
    // holds just this object, so entry 0 is the upload, and its ETag is a second source to hold
    // against the HEAD answer.
    ASSERT_EQ(plugin().call("STVN_GetBucket", {text(bucket)}), "0") << plugin().lastError();
    const std::string etag = plugin().call("STVN_GetBucketProperty", {text("etag"), number(0)});
    // The raw strings need the delimiter re because the pattern itself contains a closing
    // parenthesis followed by a quote, which would end a plain raw string. The ETag's own quotes
    // arrive escaped in the JSON, hence the backslash matched before each. Missing encryption is
    // an empty string and missing metadata an empty object, so both members are still present.
    const std::regex expected(
        R"re(\{"exists":true,"size":3000,"etag":"\\"[0-9a-f]{32}\\"","contentType":"image/png",)re"
        R"re("lastModified":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)","storageClass":"STANDARD",)re"
        R"re("serverSideEncryption":"","metadata":\{\}\})re");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(json, match, expected)) << json;
    // Skips the opening quote and takes the 32 hex digits. The quoted form would not be found, as
    // the JSON puts a backslash before the closing quote.
    EXPECT_NE(json.find(etag.substr(1, 32)), std::string::npos) << etag << " in " << json;
    // Stored in the last few minutes, in UTC.
    std::tm stored{};
    // strptime fills in the fields without applying a zone, so timegm must turn them into a time
    // as UTC; mktime would shift the result by the local offset.
    ASSERT_TRUE(strptime(match[1].str().c_str(), "%Y-%m-%dT%H:%M:%SZ", &stored));
    // The absolute value lets either clock be ahead of the other, by less than 300 seconds.
    EXPECT_LT(std::abs(std::difftime(timegm(&stored), std::time(nullptr))), 300.0) << match[1];
    EXPECT_EQ(property(bucket, "scans/7", "contentType"), "image/png");
    EXPECT_EQ(property(bucket, "scans/7", "Size"), "3000");
    EXPECT_EQ(property(bucket, "scans/7", "exists"), "1");
}

TEST_F(HeadObjects, MetadataDispositionAndCacheControlAreReadBack) {
    const std::string bucket = newBucket();
    putObject(bucket, "doc.bin", "seeded",
              {.contentType = "application/pdf",
               .contentDisposition = "attachment; filename=\"a b.pdf\"",
               .cacheControl = "max-age=60",
               .metadata = {{"author", "Ann \"Q\" O'Neil \\ co"}, {"case-id", "A-17"}}});
    // The same author text is expected escaped here, inside JSON, and unescaped below, where it is
    // asked for by name.
    const std::string metadata = R"({"author":"Ann \"Q\" O'Neil \\ co","case-id":"A-17"})";
    EXPECT_EQ(property(bucket, "doc.bin", "metadata"), metadata);
    EXPECT_EQ(property(bucket, "doc.bin", "meta-Author"), "Ann \"Q\" O'Neil \\ co");
    EXPECT_EQ(property(bucket, "doc.bin", "meta-missing"), "");
    EXPECT_EQ(property(bucket, "doc.bin", "contenttype"), "application/pdf");
    // The closing brace after the metadata pins it as the last member of the answer.
    EXPECT_NE(head(bucket, "doc.bin").find(R"("metadata":)" + metadata + "}"), std::string::npos);
}

// Each row holds two outcomes: RGW must refuse the upload with rgwRefusal, and another server must
// store it and report value under property.
struct StoredAsCase {
    const char* name;
    s3::UploadHeaders headers;
    const char* property;
    const char* value;
    const char* rgwRefusal;  // the code this RGW refuses the header with
    const char* rgwReason;
};

void PrintTo(const StoredAsCase& row, std::ostream* out) { *out << row.name; }

class StoredAs : public HeadObjects, public testing::WithParamInterface<StoredAsCase> {};

TEST_P(StoredAs, IsReadBack) {
    const std::string bucket = newBucket();
    const std::string code = seed(bucket, "k", GetParam().headers);
    if (isRgw()) {
        // The refusal is checked before the skip, so an RGW that begins to accept the header fails
        // the test instead of being skipped unnoticed.
        EXPECT_EQ(code, GetParam().rgwRefusal);
        GTEST_SKIP() << GetParam().rgwReason;
    }
    ASSERT_EQ(code, "");
    EXPECT_EQ(property(bucket, "k", GetParam().property), GetParam().value);
    // The property name doubles as the JSON member name, so the rows must spell it exactly as the
    // JSON does, although the lookup by name ignores case.
    EXPECT_NE(head(bucket, "k").find("\"" + std::string(GetParam().property) + "\":\"" + GetParam().value + "\""),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredAs,
    testing::Values(
        // This RGW has one placement target and no other storage class.
        StoredAsCase{"StorageClass", {.storageClass = "STANDARD_IA"}, "storageClass", "STANDARD_IA",
                     "InvalidArgument", "RGW here knows only STANDARD: STANDARD_IA is refused with InvalidArgument"},
        // RGW takes encryption requests over TLS only, and this one has no key
        // service: over TLS it stores the object without saying it encrypted it.
        StoredAsCase{"Encryption", {.serverSideEncryption = "AES256"}, "serverSideEncryption", "AES256",
                     "InvalidRequest",
                     "RGW here refuses sse=AES256 over http (InvalidRequest) and has no key service for TLS"}),
    [](const auto& row) { return std::string(row.param.name); });

// Neither server tells a missing bucket from a missing key in a HEAD answer.
TEST_F(HeadObjects, AMissingKeyOrBucketIsNoObject) {
    const std::string bucket = newBucket();
    const LastError cleared{"Success", "0", "Initialization"};
    // The first pair is a missing key in an existing bucket, the second a bucket name this test
    // never creates. Both must look the same to the caller, with the error record cleared.
    for (const auto& [inBucket, key] : {std::pair{bucket, std::string("never there")},
                                        std::pair{bucket + "-missing", std::string("k")}}) {
        EXPECT_EQ(head(inBucket, key), R"({"exists":false})");
        EXPECT_EQ(plugin().lastError(), cleared);
        EXPECT_EQ(property(inBucket, key, "exists"), "0");
        EXPECT_EQ(property(inBucket, key, "etag"), "");
    }
}

TEST_F(HeadObjects, AnotherUsersObjectIsRefused) {
    const char* access = std::getenv("STV_S3_SECOND_ACCESS_KEY");
    const char* secret = std::getenv("STV_S3_SECOND_SECRET_KEY");
    if (!isRgw() || !access || !secret) GTEST_SKIP() << "only RGW here has a second user and checks access";
    const std::string bucket = newBucket();
    putObject(bucket, "private", "mine");
    // The object is stored before this switch, so it belongs to the first user when the second one
    // asks for it.
    ASSERT_EQ(plugin().call("STVN_UseCredentials",
                            {text("S3"), text(access), text(secret), text(server().credentialsOptions())}),
              "0")
        << plugin().lastError();
    EXPECT_EQ(head(bucket, "private"), "!!ERROR!!");
    // Unlike a 404, which means no object, a 403 is reported as a failure.
    EXPECT_EQ(plugin().lastError(), (LastError{"Forbidden (HTTP 403)", "-400", "HeadObject"}));
    // Signs in again after the switch to the second user. The checks above are EXPECTs, so this is
    // reached even when they fail.
    ASSERT_EQ(authenticate(), "0");
}

}  // namespace
}  // namespace storage_test
