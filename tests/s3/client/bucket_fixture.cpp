#include "tests/s3/client/bucket_fixture.h"

#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {

s3::Client clientFor(const test_support::S3TestServer& server, const std::string& secretKey) {
    s3::ClientConfig config;
    config.endpoint = server.endpoint;
    config.virtualAddressing = false;
    return s3::Client({server.accessKey, secretKey, ""}, config);
}

void BucketTest::SetUp() {
    S3ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_client.emplace(clientFor(server(), server().secretKey));
    m_bucket = test_support::uniqueBucketName("h4-client");
    const s3::Error created = m_client->createBucket(m_bucket, "");
    ASSERT_FALSE(created) << created.message;
}

void BucketTest::TearDown() {
    if (!m_client || m_bucket.empty()) return;
    if (const auto uploads = m_client->listMultipartUploads(m_bucket); uploads.ok()) {
        for (const auto& upload : uploads.value) m_client->abortMultipartUpload(m_bucket, upload.key, upload.uploadId);
    }
    s3::ListObjectsV2Request listing;
    listing.bucket = m_bucket;
    if (const auto objects = m_client->listObjectsV2(listing); objects.ok()) {
        for (const auto& object : objects.value.objects) m_client->deleteObject(m_bucket, object.key);
    }
    const s3::Error deleted = m_client->deleteBucket(m_bucket);
    EXPECT_FALSE(deleted) << deleted.message;
}

s3::Error BucketTest::putText(const std::string& key, const std::string& contents) const {
    test_support::TempDir folder("h4-put");
    test_support::writeFile(folder / "body", contents);
    const ReadOnlyFile file(folder / "body");
    return m_client->putObject(m_bucket, key, file.whole(), {.contentType = "text/plain"});
}

std::string BucketTest::getText(const std::string& key) const {
    MemorySink sink;
    const auto got = m_client->getObject(m_bucket, key, {}, sink);
    EXPECT_TRUE(got.ok()) << key << ": " << got.error.message;
    return sink.body;
}

}  // namespace s3_client_test
