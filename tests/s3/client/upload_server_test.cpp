#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "s3/transfer.h"
#include "tests/s3/client/bucket_fixture.h"
#include "tests/s3/client/progress_watcher.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {
namespace {

// What every upload here is stored with: the single PUT and the multipart
// initiate must both carry it.
const s3::UploadHeaders kHeaders{.contentType = "application/pdf",
                                 .contentDisposition = "inline",
                                 .cacheControl = "max-age=60",
                                 .metadata = {{"author", "Ann \"Q\" O'Neil"}, {"case-id", "A-17"}}};
const std::map<std::string, std::string> kStoredMetadata{{"author", "Ann \"Q\" O'Neil"}, {"case-id", "A-17"}};

class UploadTest : public BucketTest {
protected:
    s3::TransferOutcome upload(const std::string& key, const std::filesystem::path& path,
                               const std::atomic<bool>* cancel = nullptr, s3::TransferProgress* progress = nullptr,
                               int workers = s3::kUploadWorkers) {
        s3::UploadOptions options;
        options.headers = kHeaders;
        options.cancel = cancel;
        options.progress = progress;
        options.workers = workers;
        return s3::uploadFile(client(), bucket(), key, path, options);
    }

    ::testing::AssertionResult storedAs(const std::string& key, const std::filesystem::path& original) {
        MemorySink sink;
        const auto got = client().getObject(bucket(), key, {}, sink);
        if (!got.ok()) return ::testing::AssertionFailure() << got.error.message;
        if (got.value.contentType != kHeaders.contentType) {
            return ::testing::AssertionFailure() << "content type " << got.value.contentType;
        }
        if (got.value.metadata != kStoredMetadata) {
            return ::testing::AssertionFailure() << got.value.metadata.size() << " metadata items, not as sent";
        }
        test_support::writeFile(m_folder / "downloaded", sink.body);
        return test_support::sameContents(original, m_folder / "downloaded");
    }

    size_t openUploads() {
        const auto uploads = client().listMultipartUploads(bucket());
        EXPECT_TRUE(uploads.ok()) << uploads.error.message;
        return uploads.value.size();
    }

    bool objectExists(const std::string& key) { return client().headObject(bucket(), key).ok(); }

    // Runs `action` once the upload of key shows as open on the server.
    std::future<void> whenUploadOpens(std::function<void()> action) {
        return std::async(std::launch::async, [this, action] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (openUploads() == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            action();
        });
    }

    test_support::TempDir m_folder{"h4-upload"};
};

class SinglePutUpload : public UploadTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(SinglePutUpload, StoresTheFileWithTheGivenHeaders) {
    test_support::writePatternFile(m_folder / "f", GetParam(), 3);
    const auto result = upload("single", m_folder / "f");
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_TRUE(storedAs("single", m_folder / "f"));
    EXPECT_EQ(openUploads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SinglePutUpload, ::testing::Values(0, 1, 5'242'880));

TEST_F(UploadTest, LargerFileGoesInPartsInFlightTogether) {
    const int64_t size = 4 * s3::kSmallPartSize + 12345;  // five parts, the last one short
    test_support::writePatternFile(m_folder / "f", size, 4);
    const auto result = upload("multi part", m_folder / "f");
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_GE(result.peakInFlight, 2);
    EXPECT_LE(result.peakInFlight, s3::kUploadWorkers);
    EXPECT_TRUE(storedAs("multi part", m_folder / "f"));
    EXPECT_EQ(openUploads(), 0u);
}

TEST_F(UploadTest, ProgressGrowsPartByPartToTheFileSize) {
    const int64_t size = 6 * s3::kSmallPartSize + 999;
    test_support::writePatternFile(m_folder / "f", size, 8);
    s3::TransferProgress progress;
    ProgressWatcher watcher(progress);
    const auto result = upload("watched", m_folder / "f", nullptr, &progress);
    const auto& samples = watcher.stop();
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_TRUE(grewInWholePiecesToTheTotal(samples, s3::kSmallPartSize, size));
    EXPECT_TRUE(storedAs("watched", m_folder / "f"));
}

// Four workers on twelve parts: parts are stored, others in flight and
// others not started when the cancel comes.
TEST_F(UploadTest, CancelMidWayAbortsAndLeavesNoParts) {
    test_support::writePatternFile(m_folder / "f", 12 * s3::kSmallPartSize, 9);
    std::atomic<bool> cancel{false};
    s3::TransferProgress progress;
    ProgressWatcher watcher(progress, &cancel, s3::kSmallPartSize);
    const auto result = upload("canceled mid-way", m_folder / "f", &cancel, &progress, 4);
    watcher.stop();
    EXPECT_EQ(result.status, s3::TransferStatus::Canceled) << result.lastError.message;
    EXPECT_LT(progress.bytesDone.load(), 12 * s3::kSmallPartSize);
    EXPECT_EQ(openUploads(), 0u);
    EXPECT_FALSE(objectExists("canceled mid-way"));
}

TEST_F(UploadTest, FileCutShortDuringTheUploadFailsAndLeavesNoParts) {
    const int64_t size = 12 * s3::kSmallPartSize;
    test_support::writePatternFile(m_folder / "f", size, 5);
    auto truncation = whenUploadOpens([this] { std::filesystem::resize_file(m_folder / "f", 100); });
    const auto result = upload("cut", m_folder / "f");
    truncation.get();
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_EQ(result.lastError.message, "The file became shorter while it was sent.");
    EXPECT_EQ(openUploads(), 0u);
    EXPECT_FALSE(objectExists("cut"));
}

TEST_F(UploadTest, CanceledUploadStopsAndLeavesNoParts) {
    test_support::writePatternFile(m_folder / "f", 12 * s3::kSmallPartSize, 6);
    std::atomic<bool> cancel{false};
    auto canceling = whenUploadOpens([&cancel] { cancel = true; });
    const auto result = upload("canceled", m_folder / "f", &cancel);
    canceling.get();
    EXPECT_EQ(result.status, s3::TransferStatus::Canceled);
    EXPECT_EQ(openUploads(), 0u);
    EXPECT_FALSE(objectExists("canceled"));
}

// /dev/urandom gives other bytes to every read, so the body sent is never
// the one its Content-MD5 was read from: a file changing under the upload.
TEST_F(UploadTest, ServerRefusesBodiesUnlikeTheirContentMd5) {
    if (server().flavor == test_support::S3Flavor::Moto) GTEST_SKIP() << "moto checks no Content-MD5";
    const ReadOnlyFile changing("/dev/urandom");
    const s3::FileRange body{changing.fd(), 0, 65536};
    const s3::Error put = client().putObject(bucket(), "changing", body, kHeaders);
    EXPECT_EQ(put.code, "BadDigest") << put.message;
    EXPECT_FALSE(objectExists("changing"));
    const auto started = client().createMultipartUpload(bucket(), "changing parts", kHeaders);
    ASSERT_TRUE(started.ok()) << started.error.message;
    const auto part = client().uploadPart(bucket(), "changing parts", started.value, 1, body);
    EXPECT_EQ(part.error.code, "BadDigest") << part.error.message;
    EXPECT_FALSE(client().abortMultipartUpload(bucket(), "changing parts", started.value));
}

TEST_F(UploadTest, MissingBucketFailsWithTheServiceError) {
    test_support::writePatternFile(m_folder / "f", s3::kSmallPartSize + 1, 7);
    s3::UploadOptions options;
    const auto result = s3::uploadFile(client(), bucket() + "-missing", "k", m_folder / "f", options);
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_EQ(result.lastError.code, "NoSuchBucket");
}

TEST_F(UploadTest, FolderOrMissingFileIsRefusedBeforeAnyRequest) {
    EXPECT_EQ(upload("k", m_folder.path()).lastError.message, "The path does not name a regular file.");
    EXPECT_EQ(upload("k", m_folder / "none").lastError.message,
              "The file could not be opened: No such file or directory");
    EXPECT_FALSE(objectExists("k"));
}

}  // namespace
}  // namespace s3_client_test
