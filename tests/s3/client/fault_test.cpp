#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "s3/client.h"
#include "s3/retry.h"
#include "s3/transfer.h"
#include "tests/s3/client/bucket_fixture.h"
#include "tests/s3/client/fault_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {
namespace {

using Kind = ScriptedAnswer::Kind;

const char* const kSlowDown = "<Error><Code>SlowDown</Code><Message>Please reduce your request rate.</Message></Error>";
const char* const kServiceUnavailable =
    "<Error><Code>ServiceUnavailable</Code><Message>Please try again.</Message></Error>";
const char* const kNoSuchKey = "<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message></Error>";
const char* const kInternalError = "<Error><Code>InternalError</Code><Message>Try again.</Message></Error>";
const char* const kAccessDenied = "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>";
const char* const kCopyResult = "<CopyObjectResult><ETag>\"e1\"</ETag></CopyObjectResult>";

// Retried for their status alone: neither a proxy's bare 503 nor
// ServiceUnavailable names a code that is retried for itself.
TEST_F(FaultTest, TransientAnswersAreRetriedUntilOneSucceeds) {
    m_server.script({{503, ""}, {503, kServiceUnavailable}, {200, "payload"}});
    MemorySink sink;
    const auto got = client().getObject("b", "k", {}, sink);
    ASSERT_TRUE(got.ok()) << got.error.message;
    EXPECT_EQ(sink.body, "payload");
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(FaultTest, ThirdTransientFailureIsTheAnswer) {
    m_server.script({{503, kSlowDown}, {503, kSlowDown}, {503, kSlowDown}, {200, "never reached"}});
    const auto listed = client().listBuckets();
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error.code, "SlowDown");
    EXPECT_EQ(listed.error.message, "Please reduce your request rate.");
    EXPECT_EQ(m_server.requests().size(), static_cast<size_t>(s3::retry::kMaxAttempts));
}

TEST_F(FaultTest, ClientErrorsAreNotRetried) {
    m_server.script({{404, kNoSuchKey}});
    MemorySink sink;
    const auto got = client().getObject("b", "k", {}, sink);
    EXPECT_EQ(got.error.code, "NoSuchKey");
    EXPECT_EQ(sink.begins, 0);
    EXPECT_EQ(sink.body, "");  // the error document is not the object's body
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(FaultTest, ErrorInsideA200CopyIsRetriedWhenTransient) {
    m_server.script({{200, kInternalError}, {200, kCopyResult}});
    const s3::Error copied = client().copyObject("src", "a", "dst", "b");
    EXPECT_FALSE(copied) << copied.message;
    EXPECT_EQ(m_server.requests().size(), 2u);
}

TEST_F(FaultTest, ErrorInsideA200CopyIsAFailure) {
    m_server.script({{200, kAccessDenied}});
    const s3::Error copied = client().copyObject("src", "a", "dst", "b");
    EXPECT_EQ(copied.code, "AccessDenied");
    EXPECT_EQ(copied.httpStatus, 200);
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(FaultTest, ErrorInsideA200CompletionIsAFailure) {
    m_server.script({{200, kAccessDenied}});
    const s3::Error completed = client().completeMultipartUpload("b", "k", "id", {{1, "\"e\""}});
    EXPECT_EQ(completed.code, "AccessDenied");
}

TEST_F(FaultTest, BodyCutShortIsRewoundAndFetchedAgain) {
    m_server.script({{200, "0123", {}, Kind::CutBody}, {200, "0123456789"}});
    MemorySink sink;
    const auto got = client().getObject("b", "k", {}, sink);
    ASSERT_TRUE(got.ok()) << got.error.message;
    EXPECT_EQ(sink.body, "0123456789");
    EXPECT_EQ(sink.rewinds, 1);
}

TEST_F(FaultTest, DownloadRetriedAfterACutIsExactlyTheNewAnswer) {
    // The second attempt finds a shorter object: nothing of the first may
    // remain, in the file nor in the MD5 checked against the ETag.
    const std::vector<std::pair<std::string, std::string>> abcMd5{{"ETag", "\"900150983cd24fb0d6963f7d28e17f72\""}};
    m_server.script({{200, "0123456789", abcMd5, Kind::CutBody}, {200, "abc", abcMd5}});
    test_support::TempDir folder("h4-fault");
    FileTarget target(folder / "out");
    const auto result = s3::downloadObject(client(), "b", "k", target);
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_EQ(test_support::readFile(folder / "out"), "abc");
}

TEST_F(FaultTest, PieceOfAnObjectOfUnsaidSizeFailsTheDownload) {
    m_server.script({{206, "0123", {{"Content-Range", "bytes 0-3/*"}}}});
    test_support::TempDir folder("h4-fault");
    FileTarget target(folder / "out");
    const auto result = s3::downloadObject(client(), "b", "k", target);
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_EQ(result.lastError.message, "The service did not say how large the object is.");
}

class NoRewindSink : public MemorySink {
    bool rewind() override { return false; }
};

TEST_F(FaultTest, SinkThatCannotRewindEndsTheCall) {
    m_server.script({{200, "0123", {}, Kind::CutBody}, {200, "0123456789"}});
    NoRewindSink sink;
    const auto got = client().getObject("b", "k", {}, sink);
    EXPECT_EQ(got.error.kind, s3::Error::Kind::Transport);
    EXPECT_EQ(got.error.code, "CURLE_PARTIAL_FILE");
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(FaultTest, NoAnswerIsRetried) {
    m_server.script({{200, "", {}, Kind::NoAnswer}, {204, ""}});
    EXPECT_FALSE(client().deleteObject("b", "k"));
    EXPECT_EQ(m_server.requests().size(), 2u);
}

TEST_F(FaultTest, FilePartIsReadAgainForARetry) {
    test_support::TempDir folder("h4-fault");
    test_support::writePatternFile(folder / "f", 300'000, 9);
    const ReadOnlyFile file(folder / "f");
    m_server.script({{500, ""}, {200, "", {{"ETag", "\"part-etag\""}}}});
    const auto part = client().uploadPart("b", "k", "upload-1", 3, {file.fd(), 1000, 200'000});
    ASSERT_TRUE(part.ok()) << part.error.message;
    EXPECT_EQ(part.value, "\"part-etag\"");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string expected = test_support::readFile(folder / "f").substr(1000, 200'000);
    EXPECT_EQ(requests[0].body, expected);
    EXPECT_EQ(requests[1].body, expected);
    EXPECT_EQ(requests[1].target, "/b/k?partNumber=3&uploadId=upload-1");
}

TEST_F(FaultTest, NothingMovingForTheRequestTimeoutAborts) {
    m_server.script({{200, "", {}, Kind::Stall}, {200, "", {}, Kind::Stall}, {200, "", {}, Kind::Stall}});
    const auto started = std::chrono::steady_clock::now();
    const auto listed = client(1000).listBuckets();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(listed.error.kind, s3::Error::Kind::Transport);
    EXPECT_EQ(listed.error.code, "CURLE_OPERATION_TIMEDOUT");
    EXPECT_EQ(m_server.requests().size(), 3u);
    EXPECT_LT(elapsed, std::chrono::seconds(9));  // three attempts of about a second, not the stall's ten
}

TEST_F(FaultTest, RefusedConnectionGivesLibcurlsWords) {
    const int port = m_server.port();
    m_server.stop();  // nothing listens there any more
    s3::ClientConfig config;
    config.endpoint = "http://127.0.0.1:" + std::to_string(port);
    const auto listed = s3::Client({"AKIDTEST", "secret-never-shown", ""}, config).listBuckets();
    EXPECT_EQ(listed.error.kind, s3::Error::Kind::Transport);
    EXPECT_EQ(listed.error.code, "CURLE_COULDNT_CONNECT");
    EXPECT_NE(listed.error.message.find("Failed to connect to 127.0.0.1 port " + std::to_string(port)),
              std::string::npos)
        << listed.error.message;
    EXPECT_EQ(listed.error.message.find("secret-never-shown"), std::string::npos);
}

TEST_F(FaultTest, ConnectionIsKeptFromOneCallToTheNext) {
    const ScriptedAnswer buckets{200, "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>"};
    m_server.script({buckets, buckets, buckets, buckets, buckets});
    for (int i = 0; i < 5; ++i) {
        const auto listed = client().listBuckets();
        ASSERT_TRUE(listed.ok()) << listed.error.message;
    }
    EXPECT_EQ(m_server.requests().size(), 5u);
    EXPECT_EQ(m_server.connections(), 1);
}

// Every field of the upload's headers, signed; x-amz-meta names as given.
const s3::UploadHeaders kEveryHeader{"application/pdf", "attachment; filename=\"a.pdf\"", "no-cache",
                                     {{"author", "Ann"}, {"Case-ID", "A 17"}}, "STANDARD_IA", "aws:kms",
                                     "key-1", "public-read"};

TEST_F(FaultTest, PutGoesOutWithItsHeadersSignedAndWithoutExpect) {
    test_support::TempDir folder("h4-fault");
    test_support::writeFile(folder / "f", "file body");
    const ReadOnlyFile file(folder / "f");
    ASSERT_FALSE(client().putObject("bucket", "a b+c/\xc3\xa9?#", file.whole(), kEveryHeader));
    const RecordedRequest put = m_server.requests().at(0);
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/bucket/a%20b%2Bc/%C3%A9%3F%23");
    EXPECT_EQ(put.header("host"), "127.0.0.1:" + std::to_string(m_server.port()));
    EXPECT_EQ(put.header("content-type"), "application/pdf");
    EXPECT_EQ(put.header("content-disposition"), "attachment; filename=\"a.pdf\"");
    EXPECT_EQ(put.header("cache-control"), "no-cache");
    EXPECT_EQ(put.header("x-amz-meta-author"), "Ann");
    EXPECT_EQ(put.header("x-amz-meta-case-id"), "A 17");
    EXPECT_EQ(put.header("x-amz-storage-class"), "STANDARD_IA");
    EXPECT_EQ(put.header("x-amz-server-side-encryption"), "aws:kms");
    EXPECT_EQ(put.header("x-amz-server-side-encryption-aws-kms-key-id"), "key-1");
    EXPECT_EQ(put.header("x-amz-acl"), "public-read");
    EXPECT_EQ(put.header("content-length"), "9");
    EXPECT_EQ(put.header("expect"), "");
    EXPECT_EQ(put.header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    const std::string authorization = put.header("authorization");
    EXPECT_EQ(authorization.rfind("AWS4-HMAC-SHA256 Credential=AKIDTEST/", 0), 0u) << authorization;
    EXPECT_NE(authorization.find("/us-east-1/s3/aws4_request"), std::string::npos);
    EXPECT_NE(authorization.find("SignedHeaders=cache-control;content-disposition;content-md5;content-type;host;"
                                 "x-amz-acl;x-amz-content-sha256;x-amz-date;x-amz-meta-author;x-amz-meta-case-id;"
                                 "x-amz-server-side-encryption;x-amz-server-side-encryption-aws-kms-key-id;"
                                 "x-amz-storage-class,"),
              std::string::npos)
        << authorization;
    EXPECT_EQ(put.body, "file body");
}

TEST_F(FaultTest, WithoutATypeAnUploadIsSentAsOctetStream) {
    test_support::TempDir folder("h4-fault");
    test_support::writeFile(folder / "f", "file body");
    const ReadOnlyFile file(folder / "f");
    m_server.script(
        {{200, ""}, {200, "<InitiateMultipartUploadResult><UploadId>u</UploadId></InitiateMultipartUploadResult>"}});
    ASSERT_FALSE(client().putObject("b", "k", file.whole(), {}));
    ASSERT_TRUE(client().createMultipartUpload("b", "k", {}).ok());
    for (const RecordedRequest& request : m_server.requests()) {
        EXPECT_EQ(request.header("content-type"), "application/octet-stream") << request.target;
        EXPECT_EQ(request.header("x-amz-storage-class"), "") << request.target;
    }
}

struct UnsendableCase {
    const char* name;
    s3::UploadHeaders headers;
};

void PrintTo(const UnsendableCase& row, std::ostream* out) { *out << row.name; }

class UnsendableHeaders : public FaultTest, public ::testing::WithParamInterface<UnsendableCase> {};

// A line break would end the field and start one of the caller's choosing.
TEST_P(UnsendableHeaders, AreRefusedBeforeAnythingIsSent) {
    test_support::TempDir folder("h4-fault");
    test_support::writeFile(folder / "f", "file body");
    const ReadOnlyFile file(folder / "f");
    const s3::Error put = client().putObject("b", "k", file.whole(), GetParam().headers);
    EXPECT_EQ(put.kind, s3::Error::Kind::Request);
    EXPECT_EQ(put.message, "A header name or value of the upload cannot be sent.");
    EXPECT_EQ(client().createMultipartUpload("b", "k", GetParam().headers).error.kind, s3::Error::Kind::Request);
    EXPECT_TRUE(m_server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsendableHeaders,
    ::testing::Values(UnsendableCase{"LineBreakInType",
                                     {.contentType = "text/plain\r\nx-amz-acl: public-read"}},
                      UnsendableCase{"NulInCacheControl", {.cacheControl = std::string("a\0b", 3)}},
                      UnsendableCase{"DeleteInMetadataValue", {.metadata = {{"a", "x\x7fy"}}}},
                      UnsendableCase{"BlankInMetadataName", {.metadata = {{"my name", "x"}}}},
                      UnsendableCase{"ColonInMetadataName", {.metadata = {{"a:b", "x"}}}},
                      UnsendableCase{"TabInAcl", {.acl = "private\t"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FaultTest, RequestShapesOfBucketAndMultipartCalls) {
    m_server.script({{200, ""},
                     {200, ""},
                     {200, "<InitiateMultipartUploadResult><UploadId>u-1</UploadId></InitiateMultipartUploadResult>"},
                     {200, kCopyResult}});
    ASSERT_FALSE(client().createBucket("plain", ""));
    ASSERT_FALSE(client().createBucket("placed", "eu-west-1"));
    ASSERT_EQ(client().createMultipartUpload("b", "k", kEveryHeader).value, "u-1");
    ASSERT_FALSE(client().copyObject("src", "a b/\xc3\xa9", "dst", "k"));
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/plain");
    EXPECT_EQ(requests[0].body, "");  // no CreateBucketConfiguration at all
    EXPECT_NE(requests[1].body.find("<LocationConstraint>eu-west-1</LocationConstraint>"), std::string::npos);
    EXPECT_EQ(requests[1].header("content-type"), "application/xml");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].target, "/b/k?uploads=");
    EXPECT_EQ(requests[2].header("content-type"), "application/pdf");
    EXPECT_EQ(requests[2].header("x-amz-meta-case-id"), "A 17");
    EXPECT_EQ(requests[2].header("x-amz-acl"), "public-read");
    EXPECT_EQ(requests[3].header("x-amz-copy-source"), "/src/a%20b/%C3%A9");
}

TEST_F(FaultTest, BodyCutShortOnEveryAttemptFailsTheDownload) {
    m_server.script({{200, "0123", {}, Kind::CutBody}, {200, "0123", {}, Kind::CutBody}, {200, "0123", {}, Kind::CutBody}});
    test_support::TempDir folder("h10-fault");
    FileTarget target(folder / "out");
    const auto result = s3::downloadObject(client(), "b", "k", target);
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_EQ(result.lastError.code, "CURLE_PARTIAL_FILE");
    EXPECT_EQ(m_server.requests().size(), static_cast<size_t>(s3::retry::kMaxAttempts));
}

// The MD5 of "hello world".
const char* const kHelloMd5 = "\"5eb63bbbe01eeed093cb22bb8f5acdc3\"";
const char* const kMismatch = "The downloaded bytes do not match the object's checksum (MD5).";

struct ChecksumCase {
    const char* name;
    const char* body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool accepted;
};

void PrintTo(const ChecksumCase& row, std::ostream* out) { *out << row.name; }

class DownloadChecksum : public FaultTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(DownloadChecksum, WholeObjectIsCheckedAgainstAnEtagThatIsItsMd5) {
    const ChecksumCase& row = GetParam();
    m_server.script({{200, row.body, row.headers}});
    test_support::TempDir folder("h10-fault");
    FileTarget target(folder / "out");
    const auto result = s3::downloadObject(client(), "b", "k", target);
    if (row.accepted) {
        EXPECT_TRUE(result.ok()) << result.lastError.message;
        EXPECT_EQ(test_support::readFile(folder / "out"), row.body);
    } else {
        EXPECT_EQ(result.status, s3::TransferStatus::Failed);
        EXPECT_EQ(result.lastError.message, kMismatch);
        EXPECT_EQ(result.lastError.code, "BadDigest");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadChecksum,
    ::testing::Values(
        ChecksumCase{"Intact", "hello world", {{"ETag", kHelloMd5}}, true},
        ChecksumCase{"FlippedByte", "hello worle", {{"ETag", kHelloMd5}}, false},
        ChecksumCase{"FlippedByteS3ManagedKey", "hello worle",
                     {{"ETag", kHelloMd5}, {"x-amz-server-side-encryption", "AES256"}}, false},
        ChecksumCase{"ByteMissingWithItsLength", "hello worl", {{"ETag", kHelloMd5}}, false},
        // These ETags are no MD5 of the bytes, so they say nothing about them.
        ChecksumCase{"MultipartEtag", "hello worle", {{"ETag", "\"5eb63bbbe01eeed093cb22bb8f5acdc3-2\""}}, true},
        ChecksumCase{"KmsEncrypted", "hello worle",
                     {{"ETag", kHelloMd5}, {"x-amz-server-side-encryption", "aws:kms"}}, true},
        ChecksumCase{"CustomerKey", "hello worle",
                     {{"ETag", kHelloMd5}, {"x-amz-server-side-encryption-customer-algorithm", "AES256"}}, true}),
    [](const auto& row) { return std::string(row.param.name); });

// An ETag that is no MD5 (a multipart upload's): nothing is hashed, so the
// length checks alone must find a wrong body.
const char* const kPiecesEtag = "\"0123456789abcdef0123456789abcdef-2\"";

// The answer to a ranged GET of a piece of the 10-byte object "0123456789".
ScriptedAnswer piece(const char* body, const char* range,
                     std::vector<std::pair<std::string, std::string>> headers = {}, Kind kind = Kind::Normal) {
    headers.push_back({"Content-Range", range});
    headers.push_back({"ETag", kPiecesEtag});
    return {206, body, std::move(headers), kind};
}

// A download of the 10-byte object in pieces of 4 bytes, one at a time.
s3::DownloadOutcome downloadInPieces(const s3::Client& client, const std::filesystem::path& file) {
    FileTarget target(file);
    s3::DownloadOptions options;
    options.pieceSize = 4;
    options.workers = 1;  // the scripted answers come in the order of the ranges
    return s3::downloadObject(client, "b", "k", target, options);
}

struct RangedCase {
    const char* name;
    const char* pieces[3];  // the answers to bytes 0-3, 4-7 and 8-9
    bool accepted;
};

void PrintTo(const RangedCase& row, std::ostream* out) { *out << row.name; }

class RangedDownloadChecksum : public FaultTest, public ::testing::WithParamInterface<RangedCase> {};

TEST_P(RangedDownloadChecksum, PiecesAreCheckedTogetherAgainstTheEtag) {
    const char* const ranges[3] = {"bytes 0-3/10", "bytes 4-7/10", "bytes 8-9/10"};
    std::vector<ScriptedAnswer> answers;
    for (int i = 0; i < 3; ++i) {
        // The MD5 of "0123456789".
        answers.push_back({206, GetParam().pieces[i],
                           {{"Content-Range", ranges[i]}, {"ETag", "\"781e5e245d69b566979b86e28d23f2c7\""}}});
    }
    m_server.script(answers);
    test_support::TempDir folder("h10-fault");
    const auto result = downloadInPieces(client(), folder / "out");
    if (GetParam().accepted) {
        EXPECT_TRUE(result.ok()) << result.lastError.message;
    } else {
        EXPECT_EQ(result.status, s3::TransferStatus::Failed);
        EXPECT_EQ(result.lastError.message, kMismatch);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RangedDownloadChecksum,
                         ::testing::Values(RangedCase{"Intact", {"0123", "4567", "89"}, true},
                                           RangedCase{"FlippedInTheFirstPiece", {"0124", "4567", "89"}, false},
                                           RangedCase{"FlippedInTheLastPiece", {"0123", "4567", "88"}, false},
                                           RangedCase{"FlippedInTheMiddlePiece", {"0123", "4667", "89"}, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FaultTest, LaterPiecesNameTheFirstAnswersEtag) {
    m_server.script({piece("0123", "bytes 0-3/10"), piece("4567", "bytes 4-7/10"), piece("89", "bytes 8-9/10")});
    test_support::TempDir folder("h12-fault");
    const auto result = downloadInPieces(client(), folder / "out");
    ASSERT_TRUE(result.ok()) << result.lastError.message;
    EXPECT_EQ(test_support::readFile(folder / "out"), "0123456789");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("if-match"), "");
    EXPECT_EQ(requests[1].header("if-match"), kPiecesEtag);
    EXPECT_EQ(requests[2].header("if-match"), kPiecesEtag);
}

const char* const kFewerBytes = "The service sent fewer bytes than asked for.";
const char* const kMoreBytes = "The service sent more bytes than asked for.";
const char* const kOtherRange = "The service answered another range than asked for.";

struct BodyLengthCase {
    const char* name;
    std::vector<ScriptedAnswer> answers;  // to the first GET, then to the pieces after it
    const char* message;
};

void PrintTo(const BodyLengthCase& row, std::ostream* out) { *out << row.name; }

class BodyLength : public FaultTest, public ::testing::WithParamInterface<BodyLengthCase> {};

// A chunked body ends where its chunks say, whatever Content-Length it
// declares, so libcurl reports no error: a short one would otherwise pass
// as a success with the file padded out with zeros.
TEST_P(BodyLength, ABodyOfAnotherLengthThanAskedForFailsTheDownload) {
    m_server.script(GetParam().answers);
    test_support::TempDir folder("h12-fault");
    const auto result = downloadInPieces(client(), folder / "out");
    EXPECT_EQ(result.status, s3::TransferStatus::Failed);
    EXPECT_EQ(result.lastError.message, GetParam().message);
}

const std::pair<std::string, std::string> kDeclares4{"Content-Length", "4"};

INSTANTIATE_TEST_SUITE_P(
    Table, BodyLength,
    ::testing::Values(
        BodyLengthCase{"WholeObjectChunkedShorterThanDeclared",
                       {{200, "0123", {{"Content-Length", "10"}}, Kind::Chunked}}, kFewerBytes},
        BodyLengthCase{"WholeObjectChunkedLongerThanDeclared",
                       {{200, "0123456789", {kDeclares4}, Kind::Chunked}}, kMoreBytes},
        BodyLengthCase{"FirstPieceDeclaredLongerThanAsked", {piece("01234567", "bytes 0-7/10")}, kOtherRange},
        BodyLengthCase{"LaterPieceChunkedShorterThanDeclared",
                       {piece("0123", "bytes 0-3/10"), piece("45", "bytes 4-7/10", {kDeclares4}, Kind::Chunked)},
                       kFewerBytes},
        BodyLengthCase{"LaterPieceChunkedLongerThanDeclared",
                       {piece("0123", "bytes 0-3/10"), piece("456789", "bytes 4-7/10", {kDeclares4}, Kind::Chunked)},
                       kMoreBytes},
        BodyLengthCase{"LaterPieceDeclaredLongerThanAsked",
                       {piece("0123", "bytes 0-3/10"), piece("456789", "bytes 4-9/10")}, kOtherRange}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FaultTest, BodiesFromAFileCarryTheirContentMd5) {
    test_support::TempDir folder("h10-fault");
    test_support::writeFile(folder / "f", "xfile bodyx");
    const ReadOnlyFile file(folder / "f");
    m_server.script({{200, ""}, {200, "", {{"ETag", "\"p\""}}}});
    ASSERT_FALSE(client().putObject("b", "k", {file.fd(), 1, 9}, {}));
    ASSERT_TRUE(client().uploadPart("b", "k", "u", 1, {file.fd(), 1, 9}).ok());
    for (const RecordedRequest& request : m_server.requests()) {
        EXPECT_EQ(request.header("content-md5"), "xj7O6ohpJ/eKKU0J6t/WTA==") << request.target;
        EXPECT_NE(request.header("authorization").find("SignedHeaders=content-md5;"), std::string::npos);
    }
}

TEST_F(FaultTest, PartDamagedOnTheWayIsRefusedAndSentAgain) {
    test_support::TempDir folder("h10-fault");
    test_support::writePatternFile(folder / "f", 300'000, 21);
    const ReadOnlyFile file(folder / "f");
    m_server.script({{200, "", {{"ETag", "\"damaged\""}}, Kind::DamageRequestBody}, {200, "", {{"ETag", "\"intact\""}}}});
    const auto part = client().uploadPart("b", "k", "u", 2, file.whole());
    ASSERT_TRUE(part.ok()) << part.error.message;
    EXPECT_EQ(part.value, "\"intact\"");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, test_support::readFile(folder / "f"));
}

TEST_F(FaultTest, BodyDamagedOnEveryAttemptIsNotStored) {
    test_support::TempDir folder("h10-fault");
    test_support::writeFile(folder / "f", "file body");
    const ReadOnlyFile file(folder / "f");
    const ScriptedAnswer damaged{200, "", {}, Kind::DamageRequestBody};
    m_server.script({damaged, damaged, damaged});
    const s3::Error put = client().putObject("b", "k", file.whole(), {});
    EXPECT_EQ(put.code, "BadDigest");
    EXPECT_EQ(put.httpStatus, 400);
    EXPECT_EQ(put.message, "The Content-MD5 you specified did not match what we received.");
    EXPECT_EQ(m_server.requests().size(), static_cast<size_t>(s3::retry::kMaxAttempts));
}

TEST_F(FaultTest, ListingQueryCarriesAnEmptyTokenAndNegativeMaxKeys) {
    m_server.script({{200, "<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>"}});
    s3::ListObjectsV2Request listing;
    listing.bucket = "b";
    listing.prefix = "a&b=c";
    listing.continuationToken = "";
    listing.maxKeys = -5;
    const auto listed = client().listObjectsV2(listing);
    ASSERT_TRUE(listed.ok()) << listed.error.message;
    EXPECT_EQ(m_server.requests().at(0).target, "/b?continuation-token=&list-type=2&max-keys=-5&prefix=a%26b%3Dc");
}

}  // namespace
}  // namespace s3_client_test
