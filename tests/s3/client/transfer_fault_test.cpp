// Progress and cancel of whole-file transfers, against the scripted fault
// server: each request is seen as it arrives, so a test can read the
// progress at that moment or cancel there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <ostream>
#include <vector>

#include "s3/service_error.h"
#include "s3/transfer.h"
#include "tests/s3/client/bucket_fixture.h"
#include "tests/s3/client/fault_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {
namespace {

using Kind = ScriptedAnswer::Kind;
using Clock = std::chrono::steady_clock;

constexpr int64_t kPart = s3::kSmallPartSize;
// Three parts, the last one short.
constexpr int64_t kThreeParts = 2 * kPart + 1000;
// Longer than a cancel may take, shorter than the fault server's stall.
constexpr long kRequestTimeoutMs = 8000;

const ScriptedAnswer kNoUploads{200, "<ListMultipartUploadsResult></ListMultipartUploadsResult>"};
const ScriptedAnswer kInitiated{
    200, "<InitiateMultipartUploadResult><UploadId>u-1</UploadId></InitiateMultipartUploadResult>"};
const ScriptedAnswer kPartStored{200, "", {{"ETag", "\"p\""}}};
const ScriptedAnswer kCompleted{200, "<CompleteMultipartUploadResult></CompleteMultipartUploadResult>"};
const ScriptedAnswer kAborted{204, ""};

// An ETag that is no MD5, so the pieces are not hashed.
const char* const kPiecesEtag = "\"0123456789abcdef0123456789abcdef-2\"";

// The answer to a ranged GET of a piece of the 10-byte object "0123456789".
ScriptedAnswer piece(const char* body, const char* range, Kind kind = Kind::Normal) {
    return {206, body, {{"Content-Range", range}, {"ETag", kPiecesEtag}}, kind};
}

const ScriptedAnswer kPieces[3] = {piece("0123", "bytes 0-3/10"), piece("4567", "bytes 4-7/10"),
                                   piece("89", "bytes 8-9/10")};

// The initiate and the listings around it, before the first part.
std::vector<ScriptedAnswer> multipartStart() { return {kNoUploads, kInitiated, kNoUploads}; }

bool isPart(const RecordedRequest& request) { return request.method == "PUT"; }
bool isAbort(const RecordedRequest& request) { return request.method == "DELETE"; }
bool isCompletion(const RecordedRequest& request) {
    return request.method == "POST" && request.target.find("uploadId=") != std::string::npos;
}

size_t countOf(const std::vector<RecordedRequest>& requests, bool (*which)(const RecordedRequest&)) {
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), which));
}


struct Sample {
    int64_t done;
    int64_t total;
    bool operator==(const Sample&) const = default;
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << "{" << sample.done << ", " << sample.total << "}"; }

class TransferFaultTest : public FaultTest {
protected:
    // The progress as each request reaches the server, in arrival order.
    void sampleAtEachRequest() {
        m_server.onRequest([this](const RecordedRequest&) {
            std::lock_guard guard(m_sampleLock);
            m_samples.push_back({m_progress.bytesDone.load(), m_progress.bytesTotal.load()});
        });
    }

    std::vector<Sample> samples() {
        std::lock_guard guard(m_sampleLock);
        return m_samples;
    }

    s3::TransferOutcome upload(int64_t size, int workers = 1) {
        test_support::writePatternFile(m_folder / "f", static_cast<uint64_t>(size), 3);
        s3::UploadOptions options;
        options.workers = workers;  // one: the scripted answers come in part order
        options.cancel = &m_cancel;
        options.progress = &m_progress;
        return s3::uploadFile(client(kRequestTimeoutMs), "b", "k", m_folder / "f", options);
    }

    // The 10-byte object in pieces of 4 bytes, one at a time.
    s3::DownloadOutcome download(FileTarget& target) {
        s3::DownloadOptions options;
        options.pieceSize = 4;
        options.workers = 1;
        options.cancel = &m_cancel;
        options.progress = &m_progress;
        return s3::downloadObject(client(kRequestTimeoutMs), "b", "k", target, options);
    }

    // Sets the cancel flag as the nth request that `which` picks arrives.
    void cancelAt(int nth, bool (*which)(const RecordedRequest&)) {
        m_server.onRequest([this, nth, which](const RecordedRequest& request) {
            if (!which(request) || ++m_picked != nth) return;
            m_canceledAt = Clock::now();
            m_cancel = true;
        });
    }

    test_support::TempDir m_folder{"h10-transfer"};
    std::atomic<bool> m_cancel{false};
    s3::TransferProgress m_progress;
    Clock::time_point m_canceledAt;  // written by the hook before the transfer returns

private:
    std::atomic<int> m_picked{0};  // the hook is copied for each request: its count lives here
    std::mutex m_sampleLock;
    std::vector<Sample> m_samples;  // under m_sampleLock
};

TEST_F(TransferFaultTest, UploadProgressCountsEachPartOnceWhenTheServerTookIt) {
    auto script = multipartStart();
    script.insert(script.end(), {{500, ""}, kPartStored, kPartStored, kPartStored, kCompleted});
    m_server.script(script);
    sampleAtEachRequest();
    const auto result = upload(kThreeParts);
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    // list, initiate, list, part 1 (refused), part 1 again, part 2, part 3, complete
    const std::vector<Sample> expected{{0, kThreeParts},    {0, kThreeParts},        {0, kThreeParts},
                                       {0, kThreeParts},    {0, kThreeParts},        {kPart, kThreeParts},
                                       {2 * kPart, kThreeParts}, {kThreeParts, kThreeParts}};
    EXPECT_EQ(samples(), expected);
    EXPECT_EQ(m_progress.bytesDone.load(), kThreeParts);
}

TEST_F(TransferFaultTest, SinglePutUploadCountsWhenItCompletes) {
    m_server.script({{503, ""}, {200, ""}});
    sampleAtEachRequest();
    const auto result = upload(1000);
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_EQ(samples(), (std::vector<Sample>{{0, 1000}, {0, 1000}}));
    EXPECT_EQ(m_progress.bytesDone.load(), 1000);
    EXPECT_EQ(m_progress.bytesTotal.load(), 1000);
}

TEST_F(TransferFaultTest, RangedDownloadProgressCountsEachPieceOnceWritten) {
    ScriptedAnswer cut = piece("45", "bytes 4-7/10", Kind::CutBody);
    cut.headers.push_back({"Content-Length", "4"});
    m_server.script({kPieces[0], cut, kPieces[1], kPieces[2]});
    sampleAtEachRequest();
    FileTarget target(m_folder / "out");
    const auto result = download(target);
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    // The size is known from the first answer on; the piece cut short counts once.
    EXPECT_EQ(samples(), (std::vector<Sample>{{0, -1}, {4, 10}, {4, 10}, {8, 10}}));
    EXPECT_EQ(m_progress.bytesDone.load(), 10);
    EXPECT_EQ(test_support::readFile(m_folder / "out"), "0123456789");
}

struct CancelCase {
    const char* name;
    int atRequest;     // the part or piece (from 1) whose arrival cancels; 0: canceled before the start
    Kind answerThere;  // Stall: the request in flight must be abandoned
    int64_t doneAtLeast;
    int64_t doneAtMost;
};

void PrintTo(const CancelCase& row, std::ostream* out) { *out << row.name; }

class CanceledUpload : public TransferFaultTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CanceledUpload, AbortsOnceAndNeverCompletes) {
    const CancelCase& row = GetParam();
    auto script = multipartStart();
    for (int part = 1; part < row.atRequest; ++part) script.push_back(kPartStored);
    script.push_back({200, "", {{"ETag", "\"p\""}}, row.answerThere});
    script.push_back(kAborted);
    m_server.script(script);
    if (row.atRequest == 0) {
        m_cancel = true;
        m_canceledAt = Clock::now();
    }
    cancelAt(row.atRequest, isPart);
    const auto result = upload(kThreeParts);
    const auto took = Clock::now() - m_canceledAt;
    EXPECT_EQ(result.status, s3::TransferStatus::Canceled) << result.lastError.message;
    EXPECT_TRUE(s3::isCanceledError(result.lastError)) << result.lastError.message;
    const auto requests = m_server.requests();
    EXPECT_EQ(countOf(requests, isCompletion), 0u);
    EXPECT_EQ(countOf(requests, isAbort), row.atRequest == 0 ? 0u : 1u);  // nothing was started before the start
    EXPECT_EQ(countOf(requests, isPart), static_cast<size_t>(row.atRequest));  // none retried, none after
    EXPECT_GE(m_progress.bytesDone.load(), row.doneAtLeast);
    EXPECT_LE(m_progress.bytesDone.load(), row.doneAtMost);
    EXPECT_LT(took, std::chrono::milliseconds(kRequestTimeoutMs));  // not ended by the request timeout
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanceledUpload,
    ::testing::Values(CancelCase{"BeforeTheStart", 0, Kind::Normal, 0, 0},
                      CancelCase{"DuringTheFirstPart", 1, Kind::Stall, 0, 0},
                      CancelCase{"MidWay", 2, Kind::Stall, kPart, kPart},
                      // The last part may be taken or abandoned; either way the
                      // cancel comes before the completion, which never goes out.
                      CancelCase{"WhileTheLastPartIsAnswered", 3, Kind::Normal, 2 * kPart, kThreeParts}),
    [](const auto& row) { return std::string(row.param.name); });

bool isGet(const RecordedRequest& request) { return request.method == "GET"; }

class CanceledDownload : public TransferFaultTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CanceledDownload, EndsCanceledWithNoFurtherRequest) {
    const CancelCase& row = GetParam();
    std::vector<ScriptedAnswer> script(kPieces, kPieces + 3);
    if (row.atRequest > 0) script[static_cast<size_t>(row.atRequest - 1)].kind = row.answerThere;
    m_server.script(script);
    if (row.atRequest == 0) {
        m_cancel = true;
        m_canceledAt = Clock::now();
    }
    cancelAt(row.atRequest, isGet);
    FileTarget target(m_folder / "out");
    const auto result = download(target);
    const auto took = Clock::now() - m_canceledAt;
    EXPECT_EQ(result.status, s3::TransferStatus::Canceled) << result.lastError.message;
    EXPECT_TRUE(s3::isCanceledError(result.lastError)) << result.lastError.message;
    EXPECT_EQ(m_server.requests().size(), static_cast<size_t>(row.atRequest));  // none retried, none after
    EXPECT_EQ(target.opens, row.atRequest > 1 ? 1 : 0);  // a first answer that never came opens nothing
    EXPECT_GE(m_progress.bytesDone.load(), row.doneAtLeast);
    EXPECT_LE(m_progress.bytesDone.load(), row.doneAtMost);
    EXPECT_LT(took, std::chrono::milliseconds(kRequestTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanceledDownload,
    ::testing::Values(CancelCase{"BeforeTheStart", 0, Kind::Normal, 0, 0},
                      CancelCase{"DuringTheFirstPiece", 1, Kind::Stall, 0, 0},
                      CancelCase{"MidWay", 2, Kind::Stall, 4, 4},
                      CancelCase{"DuringTheLastPiece", 3, Kind::Normal, 8, 10}),
    [](const auto& row) { return std::string(row.param.name); });

// A transient answer would be retried; once canceled it is not.
TEST_F(TransferFaultTest, CanceledRequestIsNotRetried) {
    m_server.script({{503, ""}, {200, "payload"}});
    cancelAt(1, isGet);
    MemorySink sink;
    s3::GetObjectOptions options;
    options.cancel = &m_cancel;
    const auto got = client().getObject("b", "k", options, sink);
    EXPECT_TRUE(s3::isCanceledError(got.error)) << got.error.message;
    EXPECT_EQ(m_server.requests().size(), 1u);
}

}  // namespace
}  // namespace s3_client_test
