#include "s3/retry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct RetryCase {
    const char* name;
    s3::retry::Failure failure;
    bool retried;
};

// Test names say the case; gtest prints the row by its name too.
void PrintTo(const RetryCase& row, std::ostream* out) { *out << row.name; }

class RetryDecision : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryDecision, RetriesOnlyTransientFailures) {
    EXPECT_EQ(s3::retry::isRetryable(GetParam().failure), GetParam().retried);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetryDecision,
    ::testing::Values(
        RetryCase{"ConnectionRefused", {CURLE_COULDNT_CONNECT, 0, ""}, true},
        RetryCase{"NothingMovedForTheTimeout", {CURLE_OPERATION_TIMEDOUT, 0, ""}, true},
        RetryCase{"SendBroke", {CURLE_SEND_ERROR, 0, ""}, true},
        RetryCase{"ReceiveBroke", {CURLE_RECV_ERROR, 200, ""}, true},
        RetryCase{"EmptyReply", {CURLE_GOT_NOTHING, 0, ""}, true},
        RetryCase{"BodyCutShort", {CURLE_PARTIAL_FILE, 200, ""}, true},
        RetryCase{"UnknownHost", {CURLE_COULDNT_RESOLVE_HOST, 0, ""}, false},
        RetryCase{"CertificateRefused", {CURLE_PEER_FAILED_VERIFICATION, 0, ""}, false},
        RetryCase{"SinkRefusedTheBody", {CURLE_WRITE_ERROR, 200, ""}, false},
        RetryCase{"FileUnreadable", {CURLE_ABORTED_BY_CALLBACK, 0, ""}, false},
        // The status alone decides: a proxy's 5xx carries no code, and
        // "ServiceUnavailable" is no code retried for itself.
        RetryCase{"Status500", {CURLE_OK, 500, ""}, true},
        RetryCase{"Status502", {CURLE_OK, 502, ""}, true},
        RetryCase{"Status503", {CURLE_OK, 503, ""}, true},
        RetryCase{"Status503ServiceUnavailable", {CURLE_OK, 503, "ServiceUnavailable"}, true},
        RetryCase{"Status503SlowDown", {CURLE_OK, 503, "SlowDown"}, true},
        RetryCase{"Status504", {CURLE_OK, 504, ""}, true},
        RetryCase{"Status501", {CURLE_OK, 501, "NotImplemented"}, false},
        RetryCase{"RequestTimeoutCodeWith400", {CURLE_OK, 400, "RequestTimeout"}, true},
        RetryCase{"InternalErrorInside200", {CURLE_OK, 200, "InternalError"}, true},
        RetryCase{"SlowDownInside200", {CURLE_OK, 200, "SlowDown"}, true},
        RetryCase{"OtherErrorInside200", {CURLE_OK, 200, "AccessDenied"}, false},
        RetryCase{"BodyDamagedOnTheWay", {CURLE_OK, 400, "BadDigest"}, true},
        RetryCase{"MalformedDigest", {CURLE_OK, 400, "InvalidDigest"}, false},
        RetryCase{"NoSuchKey", {CURLE_OK, 404, "NoSuchKey"}, false},
        RetryCase{"SignatureDoesNotMatch", {CURLE_OK, 403, "SignatureDoesNotMatch"}, false},
        RetryCase{"PreconditionFailed", {CURLE_OK, 412, "PreconditionFailed"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RetryDelay, DoublesFromTheBaseUpToTheCap) {
    using std::chrono::milliseconds;
    EXPECT_EQ(s3::retry::delayCeiling(1), s3::retry::kBaseDelay);
    EXPECT_EQ(s3::retry::delayCeiling(2), s3::retry::kBaseDelay * 2);
    EXPECT_EQ(s3::retry::delayCeiling(3), s3::retry::kBaseDelay * 4);
    EXPECT_EQ(s3::retry::delayCeiling(40), s3::retry::kMaxDelay);
}

TEST(RetryDelay, JitterStaysWithinTheCeilingAndVaries) {
    std::set<long> seen;
    for (int i = 0; i < 200; ++i) {
        const auto delay = s3::retry::jitteredDelay(3);
        ASSERT_GE(delay.count(), 0);
        ASSERT_LE(delay, s3::retry::delayCeiling(3));
        seen.insert(static_cast<long>(delay.count()));
    }
    EXPECT_GT(seen.size(), 10u);  // full jitter, not a fixed wait
}

}  // namespace
