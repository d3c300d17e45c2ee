#include <curl/curl.h>
#include <gtest/gtest.h>

#include <ctime>

#include "tests/s3/client/bucket_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {
namespace {

using test_support::S3Flavor;

std::vector<std::string> keysOf(const s3::ListObjectsV2Result& result) {
    std::vector<std::string> keys;
    for (const auto& object : result.objects) keys.push_back(object.key);
    return keys;
}

TEST_F(BucketTest, PutGetListCopyDeleteRoundTrip) {
    ASSERT_FALSE(putText("folder/a.txt", "hello, bucket"));

    MemorySink sink;
    const auto got = client().getObject(bucket(), "folder/a.txt", {}, sink);
    ASSERT_TRUE(got.ok()) << got.error.message;
    EXPECT_EQ(sink.body, "hello, bucket");
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(got.value.contentLength, 13);
    EXPECT_EQ(got.value.contentType, "text/plain");
    EXPECT_FALSE(got.value.etag.empty());

    const s3::Error copied = client().copyObject(bucket(), "folder/a.txt", bucket(), "b.txt");
    ASSERT_FALSE(copied) << copied.message;
    EXPECT_EQ(getText("b.txt"), "hello, bucket");

    s3::ListObjectsV2Request listing;
    listing.bucket = bucket();
    auto listed = client().listObjectsV2(listing);
    ASSERT_TRUE(listed.ok()) << listed.error.message;
    EXPECT_EQ(keysOf(listed.value), (std::vector<std::string>{"b.txt", "folder/a.txt"}));
    EXPECT_EQ(listed.value.objects[1].size, 13);

    ASSERT_FALSE(client().deleteObject(bucket(), "folder/a.txt"));
    listed = client().listObjectsV2(listing);
    ASSERT_TRUE(listed.ok()) << listed.error.message;
    EXPECT_EQ(keysOf(listed.value), (std::vector<std::string>{"b.txt"}));
}

TEST_F(BucketTest, BucketIsListedByTheService) {
    const auto buckets = client().listBuckets();
    ASSERT_TRUE(buckets.ok()) << buckets.error.message;
    const bool found = std::any_of(buckets.value.begin(), buckets.value.end(),
                                   [&](const s3::Bucket& b) { return b.name == bucket(); });
    EXPECT_TRUE(found);
}

TEST_F(BucketTest, VirtualHostAddressingReachesTheSameBucket) {
    s3::ClientConfig config;
    const std::string port = server().endpoint.substr(server().endpoint.rfind(':'));
    config.endpoint = "http://localhost" + port;  // BUCKET.localhost resolves to the loopback address
    config.virtualAddressing = true;
    const s3::Client virtualClient({server().accessKey, server().secretKey, ""}, config);
    ASSERT_FALSE(putText("seen both ways", "same object"));
    MemorySink sink;
    const auto got = virtualClient.getObject(bucket(), "seen both ways", {}, sink);
    ASSERT_TRUE(got.ok()) << got.error.message;
    EXPECT_EQ(sink.body, "same object");
}

class SpecialKey : public BucketTest, public ::testing::WithParamInterface<const char*> {};

// Each key must arrive as itself: stored, listed, read, headed and copied.
TEST_P(SpecialKey, SurvivesEveryCall) {
    const std::string key = GetParam();
    ASSERT_FALSE(putText(key, "body of " + key));
    EXPECT_EQ(getText(key), "body of " + key);

    const auto head = client().headObject(bucket(), key);
    ASSERT_TRUE(head.ok()) << head.error.message;
    EXPECT_EQ(head.value.contentLength, static_cast<int64_t>(("body of " + key).size()));

    const std::string copy = key + " copy";
    const s3::Error copied = client().copyObject(bucket(), key, bucket(), copy);
    ASSERT_FALSE(copied) << copied.message;
    EXPECT_EQ(getText(copy), "body of " + key);

    s3::ListObjectsV2Request listing;
    listing.bucket = bucket();
    listing.prefix = key;
    const auto listed = client().listObjectsV2(listing);
    ASSERT_TRUE(listed.ok()) << listed.error.message;
    EXPECT_EQ(keysOf(listed.value), (std::vector<std::string>{key, copy}));
}

INSTANTIATE_TEST_SUITE_P(Keys, SpecialKey,
                         ::testing::Values("with space.txt", "plus+sign", "percent%41not-A", "question?mark=1&x",
                                           "hash#fragment", "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt",
                                           "tilde~and*star'quote", "dots/../kept"));

TEST_F(BucketTest, EmptyObjectStillBeginsTheSink) {
    ASSERT_FALSE(putText("empty", ""));
    MemorySink sink;
    const auto got = client().getObject(bucket(), "empty", {}, sink);
    ASSERT_TRUE(got.ok()) << got.error.message;
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.body, "");
    EXPECT_EQ(got.value.contentLength, 0);
}

TEST_F(BucketTest, RangedGetAnswersTheRangeAndTheTotal) {
    ASSERT_FALSE(putText("digits", "0123456789"));
    MemorySink sink;
    s3::GetObjectOptions options;
    options.range = {{2, 5}};
    const auto got = client().getObject(bucket(), "digits", options, sink);
    ASSERT_TRUE(got.ok()) << got.error.message;
    EXPECT_EQ(sink.body, "2345");
    EXPECT_EQ(got.value.contentLength, 4);
    EXPECT_EQ(got.value.totalSize, 10);
}

TEST_F(BucketTest, IfMatchOfAnotherVersionFails) {
    ASSERT_FALSE(putText("v", "first"));
    MemorySink sink;
    s3::GetObjectOptions options;
    options.ifMatch = "\"0123456789abcdef0123456789abcdef\"";
    const auto got = client().getObject(bucket(), "v", options, sink);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error.httpStatus, 412);
    EXPECT_EQ(got.error.code, "PreconditionFailed");
    EXPECT_EQ(sink.begins, 0);
}

TEST_F(BucketTest, MissingKeyGivesTheServiceErrorAndTouchesNoSink) {
    MemorySink sink;
    const auto got = client().getObject(bucket(), "no such key", {}, sink);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error.kind, s3::Error::Kind::Service);
    EXPECT_EQ(got.error.httpStatus, 404);
    EXPECT_EQ(got.error.code, "NoSuchKey");
    // moto sends AWS's text; RGW sends an empty Message, so code and status stand in.
    EXPECT_EQ(got.error.message, server().flavor == S3Flavor::Moto ? "The specified key does not exist."
                                                                   : "NoSuchKey (HTTP 404)");
    EXPECT_EQ(sink.begins, 0);
    EXPECT_EQ(sink.body, "");
}

TEST_F(BucketTest, MissingKeyOnHeadIsNamedFromTheStatus) {
    const auto head = client().headObject(bucket(), "no such key");
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error.code, "NotFound");
    EXPECT_EQ(head.error.message, "NotFound (HTTP 404)");
}

TEST_F(BucketTest, ListingPagesWithContinuationTokens) {
    for (const char* key : {"p/1", "p/2", "p/3", "q/1"}) ASSERT_FALSE(putText(key, key));
    s3::ListObjectsV2Request listing;
    listing.bucket = bucket();
    listing.prefix = "p/";
    listing.maxKeys = 2;
    const auto first = client().listObjectsV2(listing);
    ASSERT_TRUE(first.ok()) << first.error.message;
    EXPECT_EQ(keysOf(first.value), (std::vector<std::string>{"p/1", "p/2"}));
    ASSERT_TRUE(first.value.isTruncated);

    listing.continuationToken = first.value.nextContinuationToken;
    const auto second = client().listObjectsV2(listing);
    ASSERT_TRUE(second.ok()) << second.error.message;
    EXPECT_EQ(keysOf(second.value), (std::vector<std::string>{"p/3"}));
    EXPECT_FALSE(second.value.isTruncated);

    s3::ListObjectsV2Request grouped;
    grouped.bucket = bucket();
    grouped.delimiter = "/";
    const auto folders = client().listObjectsV2(grouped);
    ASSERT_TRUE(folders.ok()) << folders.error.message;
    EXPECT_EQ(folders.value.commonPrefixes, (std::vector<std::string>{"p/", "q/"}));
    EXPECT_TRUE(folders.value.objects.empty());
}

TEST_F(BucketTest, OpenUploadIsListedUntilAborted) {
    const auto started = client().createMultipartUpload(bucket(), "big file", {.contentType = "video/mp4"});
    ASSERT_TRUE(started.ok()) << started.error.message;
    auto open = client().listMultipartUploads(bucket());
    ASSERT_TRUE(open.ok()) << open.error.message;
    ASSERT_EQ(open.value.size(), 1u);
    EXPECT_EQ(open.value[0].key, "big file");
    EXPECT_EQ(open.value[0].uploadId, started.value);

    ASSERT_FALSE(client().abortMultipartUpload(bucket(), "big file", started.value));
    open = client().listMultipartUploads(bucket());
    ASSERT_TRUE(open.ok()) << open.error.message;
    EXPECT_TRUE(open.value.empty());
}

TEST_F(BucketTest, MultipartPartsAreJoinedInOrder) {
    test_support::TempDir folder("h4-mpu");
    const int64_t partSize = 5 * 1024 * 1024;
    test_support::writePatternFile(folder / "f", partSize + 1000, 7);
    const ReadOnlyFile file(folder / "f");
    const auto started = client().createMultipartUpload(bucket(), "joined", {.contentType = "video/mp4"});
    ASSERT_TRUE(started.ok()) << started.error.message;
    // Sent out of order on purpose: the completion names the order.
    const auto second = client().uploadPart(bucket(), "joined", started.value, 2, {file.fd(), partSize, 1000});
    const auto first = client().uploadPart(bucket(), "joined", started.value, 1, {file.fd(), 0, partSize});
    ASSERT_TRUE(first.ok() && second.ok()) << first.error.message << second.error.message;
    const s3::Error completed =
        client().completeMultipartUpload(bucket(), "joined", started.value, {{1, first.value}, {2, second.value}});
    ASSERT_FALSE(completed) << completed.message;

    const auto head = client().headObject(bucket(), "joined");
    ASSERT_TRUE(head.ok()) << head.error.message;
    EXPECT_EQ(head.value.contentLength, partSize + 1000);
    EXPECT_EQ(head.value.contentType, "video/mp4");
    MemorySink sink;
    ASSERT_TRUE(client().getObject(bucket(), "joined", {}, sink).ok());
    test_support::writeFile(folder / "back", sink.body);
    EXPECT_TRUE(test_support::sameContents(folder / "f", folder / "back"));
}

TEST_F(BucketTest, CompletingWithAWrongPartFailsAndCanBeAborted) {
    test_support::TempDir folder("h4-mpu");
    test_support::writeFile(folder / "f", "tiny part");
    const ReadOnlyFile file(folder / "f");
    const auto started = client().createMultipartUpload(bucket(), "k", {.contentType = "video/mp4"});
    ASSERT_TRUE(started.ok()) << started.error.message;
    const auto part = client().uploadPart(bucket(), "k", started.value, 1, file.whole());
    ASSERT_TRUE(part.ok()) << part.error.message;
    const s3::Error completed =
        client().completeMultipartUpload(bucket(), "k", started.value, {{1, "\"00000000000000000000000000000000\""}});
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed.kind, s3::Error::Kind::Service);
    EXPECT_EQ(completed.code, "InvalidPart");
    EXPECT_FALSE(client().abortMultipartUpload(bucket(), "k", started.value));
}

size_t appendTo(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

long fetch(const std::string& url, std::string& body) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendTo);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    long status = 0;
    if (curl_easy_perform(handle) == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    return status;
}

TEST_F(BucketTest, PresignedLinkIsFetchedWithoutCredentials) {
    const std::string key = "shared file+1.txt";
    ASSERT_FALSE(putText(key, "shared"));
    const std::string url =
        client().presign({.bucket = bucket(), .key = key, .expiresSeconds = 600}, std::time(nullptr));
    ASSERT_EQ(url.rfind(server().endpoint + "/" + bucket() + "/shared%20file%2B1.txt?", 0), 0u) << url;
    std::string body;
    EXPECT_EQ(fetch(url, body), 200);
    EXPECT_EQ(body, "shared");
}

TEST_F(BucketTest, PresignedLinkWithAWrongSecretIsRefused) {
    if (!server().checksSignatures()) GTEST_SKIP() << "this server checks no signatures";
    ASSERT_FALSE(putText("k", "secret body"));
    const s3::Client wrong = clientFor(server(), server().secretKey + "x");
    std::string body;
    const std::string link = wrong.presign({.bucket = bucket(), .key = "k", .expiresSeconds = 600}, std::time(nullptr));
    EXPECT_EQ(fetch(link, body), 403);
    EXPECT_EQ(body.find("secret body"), std::string::npos);
}

TEST_F(BucketTest, WrongSecretIsRefusedByTheService) {
    if (!server().checksSignatures()) GTEST_SKIP() << "this server checks no signatures";
    const auto listed = clientFor(server(), server().secretKey + "x").listBuckets();
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error.httpStatus, 403);
    EXPECT_EQ(listed.error.code, "SignatureDoesNotMatch");
    EXPECT_EQ(listed.error.message.find(server().secretKey), std::string::npos);
}

}  // namespace
}  // namespace s3_client_test
