// Background transfers through the loaded plug-in against the configured
// S3 server: progress read while they run, cancels at several points, a
// session's end and the plug-in's shutdown while they run. After every
// stop nothing may be left: no open multipart upload of the key, no object,
// no temporary file beside the destination, the old file as it was.
#include "server_fixture.h"
#include "status_fields.h"

#include "s3/transfer.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs transfers large enough to be caught midway and checks what they report and what they leave
// behind. Most tests write a patterned file, begin a transfer, then either sample its status to
// the end or poll until it has moved far enough and stop it. What is left is then judged from the
// server's own list of open uploads, from the object and from the local folder. Each polling loop
// has a deadline, so a transfer that hangs fails its test instead of blocking the run.
constexpr int64_t kMiB = 1024 * 1024;
constexpr auto kTransferLimit = 120s;  // no transfer here takes near this long

// One reading of a transfer. The fields come from a single JSON answer, so they can be compared
// with each other; bytesTotal may be 0 early on.
struct Sample {
    std::string state;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int64_t percent = 0;
};

class BackgroundTransferServer : public StorageServerTest {
protected:
    Sample status(const std::string& id, uint64_t session = fmx::host::kDefaultSession) {
        const std::string json = plugin().call("STVN_TransferStatus", {text(id)}, session);
        return {stateOf(json), numberField(json, "bytesDone"), numberField(json, "bytesTotal"),
                numberField(json, "percent")};
    }

    // Every status read until the transfer ended, the last one included.
    std::vector<Sample> samplesToTheEnd(const std::string& id) {
        std::vector<Sample> samples;
        const auto deadline = std::chrono::steady_clock::now() + kTransferLimit;
        do {
            // Stored before it is tested, so the list is never empty and includes the final state.
            // If the limit runs out, the last sample still says running and the caller's check for
            // done fails.
            samples.push_back(status(id));
            if (samples.back().state != "running") break;
            std::this_thread::sleep_for(1ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return samples;
    }

    // Reads the progress until `reached` holds of it; false when the
    // transfer ended first.
    template <typename Condition>
    bool awaitProgress(const std::string& id, Condition reached, uint64_t session = fmx::host::kDefaultSession) {
        const auto deadline = std::chrono::steady_clock::now() + kTransferLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string done = plugin().call("STVN_TransferStatus", {text(id), text("bytesDone")}, session);
            const std::string total = plugin().call("STVN_TransferStatus", {text(id), text("bytesTotal")}, session);
            // The condition is tested before the state, so a transfer that has already ended gives
            // true if its last figures satisfy it; a caller that needs it running must check that
            // too. A refused call returns text that atoll reads as 0, and the state test then ends
            // the loop.
            if (reached(std::atoll(done.c_str()), std::atoll(total.c_str()))) return true;
            if (plugin().call("STVN_TransferStatus", {text(id), text("state")}, session) != "running") return false;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // A refusal is reported but does not stop the test: ASSERT_NE works only in a void function,
    // and this one returns the ID. It uses the default session.
    std::string begin(const std::string& function, const std::string& bucket, const std::string& key,
                      const fs::path& path, const std::string& options = "") {
        const std::string id = plugin().call(function, {text(bucket), text(key), text(path.string()), text(options)});
        EXPECT_NE(id, "!!ERROR!!") << plugin().lastError();
        return id;
    }

    // Stores the object through the direct client, so preparing a test adds no transfer to the
    // plug-in. A failed ASSERT leaves only this helper, not the calling test.
    void seedObject(const std::string& bucket, const std::string& key, const fs::path& path) {
        const s3::TransferOutcome outcome = s3::uploadFile(directClient(), bucket, key, path.string());
        ASSERT_TRUE(outcome.ok()) << outcome.lastError.message;
    }

    ::testing::AssertionResult nothingStoredOf(const std::string& bucket, const std::string& key) {
        // Parts of an unfinished upload do not show as an object, so they are looked for
        // separately. A listing that fails counts as a failure, not as an empty list.
        const auto uploads = directClient().listMultipartUploads(bucket, key);
        if (!uploads.ok()) return ::testing::AssertionFailure() << uploads.error.message;
        if (!uploads.value.empty()) return ::testing::AssertionFailure() << "an upload is still open";
        // This goes through the plug-in's default session, which must be signed in; an error text
        // is not "0" and fails the check too.
        if (plugin().call("STVN_HeadObject", {text(bucket), text(key), text("exists")}) != "0") {
            return ::testing::AssertionFailure() << "the object was stored";
        }
        return ::testing::AssertionSuccess();
    }

    // The old file as it was, and nothing beside it.
    static ::testing::AssertionResult onlyTheOldFile(const fs::path& destination) {
        if (test_support::readFile(destination) != "the old file") {
            return ::testing::AssertionFailure() << "the old file changed";
        }
        // Anything else in the destination's folder counts as left over, so callers must keep the
        // source file in another folder.
        for (const auto& entry : fs::directory_iterator(destination.parent_path())) {
            if (entry.path() != destination) return ::testing::AssertionFailure() << "left: " << entry.path();
        }
        return ::testing::AssertionSuccess();
    }

    test_support::TempDir m_folder{"stv-background"};
};

// Each sample counts whole units only (any set of parts or pieces of
// `unit` bytes, the last one `last` bytes), never less than the one before,
// and the last one is the whole.
void expectConfirmedProgress(const std::vector<Sample>& samples, int64_t size, int64_t unit, int64_t last) {
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.back().state, "done");
    EXPECT_EQ(samples.back().bytesDone, size);
    EXPECT_EQ(samples.back().bytesTotal, size);
    EXPECT_EQ(samples.back().percent, 100);
    int64_t before = 0;
    for (const Sample& sample : samples) {
        EXPECT_GE(sample.bytesDone, before);
        before = sample.bytesDone;
        // Parts may finish in any order, so the short last one can be counted early. With 23 MiB
        // in parts of 5 and a last one of 3, one full part and the last make 8, and 8 % 5 = 3;
        // four full parts make 20, remainder 0. A count of 7 would leave 2 and fail.
        const int64_t remainder = sample.bytesDone % unit;
        EXPECT_TRUE(remainder == 0 || remainder == last) << sample.bytesDone;
        EXPECT_TRUE(sample.bytesTotal == 0 || sample.bytesTotal == size) << sample.bytesTotal;
        if (sample.bytesTotal > 0) {
            // Integer division rounds down: 5 of 23 MiB gives 500 / 23 = 21, and 100 is reached
            // only with the last byte.
            EXPECT_EQ(sample.percent, sample.bytesDone * 100 / size);
        }
    }
}

TEST_F(BackgroundTransferServer, UploadProgressGrowsByConfirmedPartsToTheTotal) {
    const std::string bucket = newBucket();
    const int64_t size = 23 * kMiB;  // parts of 5, 5, 5, 5 and 3 MiB
    const fs::path file = m_folder / "video.csv";
    test_support::writePatternFile(file, size, 7);
    const std::string id = begin("STVN_BeginUpload", bucket, "big.csv", file, "meta-author=Ann;cachecontrol=no-cache");
    expectConfirmedProgress(samplesToTheEnd(id), size, 5 * kMiB, 3 * kMiB);
    // The same upload as STVN_PostObject's: the file's type, the options, the bytes.
    EXPECT_EQ(plugin().call("STVN_HeadObject", {text(bucket), text("big.csv"), text("contentType")}), "text/csv");
    EXPECT_EQ(plugin().call("STVN_HeadObject", {text(bucket), text("big.csv"), text("meta-author")}), "Ann");
    // Reading the object back checks the order of the joined parts: a wrong order would keep the
    // size but break the pattern.
    ASSERT_EQ(plugin().call("STVN_GetObject", {text(bucket), text("big.csv"), text((m_folder / "back.csv").string())}),
              "0");
    EXPECT_TRUE(test_support::matchesPattern(m_folder / "back.csv", size, 7));
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(BackgroundTransferServer, DownloadProgressGrowsByWrittenPiecesToTheTotal) {
    const std::string bucket = newBucket();
    const int64_t size = 23 * kMiB;  // pieces of 8, 8 and 7 MiB
    test_support::writePatternFile(m_folder / "source.bin", size, 9);
    seedObject(bucket, "big.bin", m_folder / "source.bin");
    // The folder "down" is not made here, so the download has to create it. The source lies
    // outside it, so the count of 1 below means the finished file and no temporary one.
    const fs::path destination = m_folder / "down" / "big.bin";
    const std::string id = begin("STVN_BeginDownload", bucket, "big.bin", destination);
    expectConfirmedProgress(samplesToTheEnd(id), size, 8 * kMiB, 7 * kMiB);
    EXPECT_TRUE(test_support::matchesPattern(destination, size, 9));
    EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);
}

enum class CancelPoint { kAtOnce, kAfterTheFirstConfirmed, kHalfWay };

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct CancelCase {
    const char* name;
    CancelPoint point;
};

void PrintTo(const CancelCase& row, std::ostream* out) { *out << row.name; }

class CancelledTransfers : public BackgroundTransferServer, public testing::WithParamInterface<CancelCase> {
protected:
    static constexpr int64_t kSize = 64 * kMiB;

    // Callers look for leftovers straight after this, without polling, so the clean-up must be
    // over when the wait answers "cancelled".
    void cancelAtThePoint(const std::string& id) {
        switch (GetParam().point) {
            case CancelPoint::kAtOnce: break;
            case CancelPoint::kAfterTheFirstConfirmed:
                ASSERT_TRUE(awaitProgress(id, [](int64_t done, int64_t) { return done > 0; }));
                break;
            case CancelPoint::kHalfWay:
                // The total can still be 0 at first, and 0 >= 0 / 2 would hold at once, so total >
                // 0 is required as well. For 64 MiB the point is reached at 32 MiB.
                ASSERT_TRUE(awaitProgress(id, [](int64_t done, int64_t total) { return total > 0 && done >= total / 2; }));
                break;
        }
        EXPECT_EQ(plugin().call("STVN_CancelTransfer", {text(id)}), "0");
        EXPECT_EQ(plugin().call("STVN_WaitTransfer", {text(id), number(30)}), "cancelled");
        EXPECT_LT(status(id).bytesDone, kSize);
    }
};

// Cancelled at once, the upload may not have reached the server yet; at the later points it has
// confirmed parts. The same check must hold for both.
TEST_P(CancelledTransfers, AnUploadLeavesNoPartNorObject) {
    const std::string bucket = newBucket();
    const fs::path file = m_folder / "a.bin";
    test_support::writePatternFile(file, kSize, 3);
    cancelAtThePoint(begin("STVN_BeginUpload", bucket, "a.bin", file));
    EXPECT_TRUE(nothingStoredOf(bucket, "a.bin"));
    EXPECT_TRUE(test_support::matchesPattern(file, kSize, 3));  // the local file stays
}

TEST_P(CancelledTransfers, ADownloadLeavesNoTemporaryFileAndTheOldFile) {
    const std::string bucket = newBucket();
    test_support::writePatternFile(m_folder / "source.bin", kSize, 4);
    seedObject(bucket, "a.bin", m_folder / "source.bin");
    const fs::path destination = m_folder / "down" / "a.bin";
    fs::create_directories(destination.parent_path());
    test_support::writeFile(destination, "the old file");
    cancelAtThePoint(begin("STVN_BeginDownload", bucket, "a.bin", destination));
    EXPECT_TRUE(onlyTheOldFile(destination));
}

INSTANTIATE_TEST_SUITE_P(Points, CancelledTransfers,
                         testing::Values(CancelCase{"AtOnce", CancelPoint::kAtOnce},
                                         CancelCase{"AfterTheFirstConfirmed", CancelPoint::kAfterTheFirstConfirmed},
                                         CancelCase{"HalfWay", CancelPoint::kHalfWay}),
                         [](const auto& row) { return std::string(row.param.name); });

// The host's SessionShutdown cancels the session's transfers and does not
// wait for them; the upload is aborted soon after.
TEST_F(BackgroundTransferServer, ASessionsEndCancelsItsRunningUpload) {
    // A session of its own, with its own sign-in: ending it leaves the default session signed in,
    // which nothingStoredOf needs afterwards.
    constexpr uint64_t kSession = 77;
    const std::string bucket = newBucket();
    ASSERT_EQ(plugin().call("STVN_UseCredentials",
                            {text("S3"), text(server().accessKey), text(server().secretKey),
                             text(server().credentialsOptions())},
                            kSession),
              "0");
    const fs::path file = m_folder / "a.bin";
    test_support::writePatternFile(file, 64 * kMiB, 5);
    const std::string id =
        plugin().call("STVN_BeginUpload", {text(bucket), text("a.bin"), text(file.string())}, kSession);
    ASSERT_TRUE(awaitProgress(id, [](int64_t done, int64_t) { return done > 0; }, kSession));
    plugin().endSession(kSession);
    bool cleared = false;
    // Polls for up to 30 seconds, because the abort goes on after endSession has returned. A
    // listing that fails leaves cleared false and is tried again.
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !cleared && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        const auto uploads = directClient().listMultipartUploads(bucket, "a.bin");
        cleared = uploads.ok() && uploads.value.empty();
    }
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(nothingStoredOf(bucket, "a.bin"));
    EXPECT_EQ(plugin().call("STVN_TransferStatus", {text(id)}, kSession), "!!ERROR!!");
}

// Shutdown cancels every running transfer and waits until each has ended,
// so nothing is left when the plug-in is gone. One kind at a time: which
// of an upload and a download is quicker differs from server to server.
class ShutdownWhileRunning : public BackgroundTransferServer, public testing::WithParamInterface<const char*> {};

TEST_P(ShutdownWhileRunning, LeavesNothing) {
    const std::string bucket = newBucket();
    constexpr int64_t kSize = 128 * kMiB;
    const fs::path file = m_folder / "up.bin";
    test_support::writePatternFile(file, kSize, 6);
    const bool upload = std::string(GetParam()) == "STVN_BeginUpload";
    const fs::path destination = m_folder / "down" / "down.bin";
    // An upload needs only the local file; a download needs a stored object, and an old file whose
    // survival can be checked.
    if (!upload) {
        seedObject(bucket, "down.bin", file);
        fs::create_directories(destination.parent_path());
        test_support::writeFile(destination, "the old file");
    }
    const std::string id = upload ? begin(GetParam(), bucket, "up.bin", file)
                                  : begin(GetParam(), bucket, "down.bin", destination);
    ASSERT_TRUE(awaitProgress(id, [](int64_t done, int64_t) { return done > 0; }));
    // Under way and far from its end: a transfer that ended first would prove nothing here.
    const Sample now = status(id);
    ASSERT_EQ(now.state, "running");
    ASSERT_LT(now.bytesDone, kSize / 2);
    // The restart includes the shutdown, which has waited for the transfer, so the checks below
    // look once and do not poll. It also drops the sign-in, so authenticate must come before
    // nothingStoredOf.
    plugin().restart();
    ASSERT_EQ(authenticate(), "0");
    if (upload) {
        EXPECT_TRUE(nothingStoredOf(bucket, "up.bin"));
    } else {
        EXPECT_TRUE(onlyTheOldFile(destination));
    }
    EXPECT_EQ(plugin().call("STVN_TransferStatus", {text(id)}), "!!ERROR!!");
    EXPECT_EQ(plugin().call("STVN_ListTransfers"), "");
}

// Dropping the 10 characters of "STVN_Begin" leaves "Upload" and "Download" as test names.
INSTANTIATE_TEST_SUITE_P(Kinds, ShutdownWhileRunning, testing::Values("STVN_BeginUpload", "STVN_BeginDownload"),
                         [](const auto& row) { return std::string(row.param).substr(10); });

// A failure tells why, as STVN_GetObject would, and leaves no file.
TEST_F(BackgroundTransferServer, AMissingObjectFailsWithTheServicesWords) {
    const std::string bucket = newBucket();
    const fs::path destination = m_folder / "missing" / "a.bin";
    const std::string id = begin("STVN_BeginDownload", bucket, "no such key", destination);
    EXPECT_EQ(plugin().call("STVN_WaitTransfer", {text(id), number(30)}), "failed");
    const std::string json = plugin().call("STVN_TransferStatus", {text(id)});
    // The closing brace in the searched text means that code and source must be the last two
    // fields of the JSON.
    EXPECT_NE(json.find(R"("code":"-400","source":"BeginDownload"})"), std::string::npos) << json;
    // Called for its error text, which the background failure must have reported word for word.
    // The text is searched for as it stands, so the match relies on it holding no character that
    // JSON escapes.
    EXPECT_EQ(plugin().call("STVN_GetObject", {text(bucket), text("no such key"), text(destination.string())}),
              "!!ERROR!!");
    EXPECT_NE(json.find("\"message\":\"" + plugin().lastError().message + "\""), std::string::npos) << json;
    EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
}  // namespace storage_test
