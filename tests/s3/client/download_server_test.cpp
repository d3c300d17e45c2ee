#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "s3/transfer.h"
#include "tests/s3/client/bucket_fixture.h"
#include "tests/s3/client/progress_watcher.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {
namespace {

// Creates its file only when asked to open, as the storage layer does.
class FileTarget : public s3::DownloadTarget {
public:
    explicit FileTarget(std::filesystem::path path, int flags = O_RDWR) : m_path(std::move(path)), m_flags(flags) {}
    ~FileTarget() override {
        if (m_fd >= 0) ::close(m_fd);
    }

    bool open(const s3::ObjectInfo& object) override {
        ++opens;
        opened = object;
        if (onOpen) onOpen();
        if (refuse) return false;
        ::close(::open(m_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        m_fd = ::open(m_path.c_str(), m_flags | O_CLOEXEC);
        return m_fd >= 0;
    }
    int fd() const override { return m_fd; }

    int opens = 0;
    bool refuse = false;
    std::function<void()> onOpen;
    s3::ObjectInfo opened;

private:
    std::filesystem::path m_path;
    int m_flags;
    int m_fd = -1;
};

class DownloadTest : public BucketTest {
protected:
    void putPattern(const std::string& key, int64_t size, uint64_t seed) {
        const auto path = m_folder / ("source-" + key);
        test_support::writePatternFile(path, static_cast<uint64_t>(size), seed);
        const ReadOnlyFile file(path);
        const s3::Error error = client().putObject(bucket(), key, file.whole(), {});
        ASSERT_FALSE(error) << error.message;
    }

    s3::DownloadOutcome download(const std::string& key, FileTarget& target, int64_t pieceSize = s3::kDownloadPieceSize,
                                 const std::atomic<bool>* cancel = nullptr, s3::TransferProgress* progress = nullptr) {
        s3::DownloadOptions options;
        options.pieceSize = pieceSize;
        options.cancel = cancel;
        options.progress = progress;
        return s3::downloadObject(client(), bucket(), key, target, options);
    }

    test_support::TempDir m_folder{"h4-download"};
};

struct SizeCase {
    const char* name;
    int64_t size;
    int64_t pieceSize;
    bool inParallel;
};

// Test names say the case; gtest prints the row by its name too.
void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }

class DownloadSizes : public DownloadTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DownloadSizes, ArriveByteForByte) {
    const SizeCase& c = GetParam();
    putPattern("object", c.size, 11);
    FileTarget target(m_folder / "out");
    const auto result = download("object", target, c.pieceSize);
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_EQ(target.opens, 1);
    EXPECT_EQ(result.object.totalSize, c.size);
    EXPECT_TRUE(test_support::matchesPattern(m_folder / "out", static_cast<uint64_t>(c.size), 11));
    if (c.inParallel) {
        EXPECT_GE(result.peakInFlight, 2);
    } else {
        EXPECT_EQ(result.peakInFlight, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadSizes,
    ::testing::Values(SizeCase{"Empty", 0, s3::kDownloadPieceSize, false},
                      SizeCase{"Small", 1000, s3::kDownloadPieceSize, false},
                      SizeCase{"ExactlyOnePiece", s3::kDownloadPieceSize, s3::kDownloadPieceSize, false},
                      SizeCase{"OneByteOverAPiece", s3::kDownloadPieceSize + 1, s3::kDownloadPieceSize, false},
                      SizeCase{"ManyPieces", 3 * s3::kDownloadPieceSize + 4321, s3::kDownloadPieceSize, true},
                      SizeCase{"SmallPiecesAllWorkersBusy", 20 * s3::kMiB + 7, s3::kMiB, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DownloadTest, MissingKeyFailsBeforeTheTargetOpens) {
    FileTarget target(m_folder / "out");
    const auto result = download("no such key", target);
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_EQ(result.lastError.code, "NoSuchKey");
    EXPECT_EQ(target.opens, 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "out"));
}

TEST_F(DownloadTest, RefusingTargetEndsTheDownload) {
    putPattern("object", 1000, 12);
    FileTarget target(m_folder / "out");
    target.refuse = true;
    const auto result = download("object", target);
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_TRUE(result.targetRefused);
    EXPECT_EQ(target.opens, 1);
}

TEST_F(DownloadTest, UnwritableDestinationFailsWithTheSystemsWords) {
    putPattern("object", 1000, 13);
    FileTarget target(m_folder / "out", O_RDONLY);
    const auto result = download("object", target);
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_FALSE(result.targetRefused);
    EXPECT_EQ(result.lastError.message, "The file could not be written: Bad file descriptor");
}

TEST_F(DownloadTest, ObjectReplacedDuringTheDownloadFailsInsteadOfMixing) {
    putPattern("object", 4 * s3::kMiB, 14);
    FileTarget target(m_folder / "out");
    target.onOpen = [this] { putPattern("object", 4 * s3::kMiB, 15); };
    const auto result = download("object", target, s3::kMiB);
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_EQ(result.lastError.httpStatus, 412);
    EXPECT_EQ(result.lastError.code, "PreconditionFailed");
}

TEST_F(DownloadTest, ProgressGrowsPieceByPieceToTheObjectSize) {
    const int64_t size = 20 * s3::kMiB + 7;
    putPattern("object", size, 17);
    FileTarget target(m_folder / "out");
    s3::TransferProgress progress;
    ProgressWatcher watcher(progress);
    const auto result = download("object", target, s3::kMiB, nullptr, &progress);
    const auto& samples = watcher.stop();
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_TRUE(grewInWholePiecesToTheTotal(samples, s3::kMiB, size));
    EXPECT_TRUE(test_support::matchesPattern(m_folder / "out", static_cast<uint64_t>(size), 17));
}

struct CancelCase {
    const char* name;
    int64_t doneBeforeCancel;  // 0: as the target opens, during the first piece
};

void PrintTo(const CancelCase& row, std::ostream* out) { *out << row.name; }

class CanceledDownload : public DownloadTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CanceledDownload, EndsCanceledWithTheRestNotFetched) {
    const int64_t size = 32 * s3::kMiB;
    putPattern("object", size, 16);
    std::atomic<bool> cancel{false};
    s3::TransferProgress progress;
    FileTarget target(m_folder / "out");
    if (GetParam().doneBeforeCancel == 0) target.onOpen = [&cancel] { cancel = true; };
    ProgressWatcher watcher(progress, &cancel, GetParam().doneBeforeCancel);
    const auto result = download("object", target, s3::kMiB, &cancel, &progress);
    watcher.stop();
    EXPECT_EQ(result.status, s3::TransferStatus::Canceled) << result.lastError.message;
    EXPECT_LT(progress.bytesDone.load(), size);
}

INSTANTIATE_TEST_SUITE_P(Table, CanceledDownload,
                         ::testing::Values(CancelCase{"DuringTheFirstPiece", 0},
                                           CancelCase{"MidWay", 2 * s3::kMiB}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace s3_client_test
