#include "s3/credentials_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace s3_client_test {
namespace {

using namespace std::chrono_literals;
using s3::CredentialsSource;
using s3::ExpiringCredentials;
using s3::SystemTime;

const SystemTime kStart = SystemTime(std::chrono::hours(24 * 365 * 50));

// A clock the test moves, and a fetch that hands out "AKID<n>" with the
// life the test sets, counting its calls.
class Renewals {
public:
    s3::Clock clock() {
        return [this] { return kStart + std::chrono::milliseconds(m_elapsedMs.load()); };
    }
    void advance(std::chrono::milliseconds by) { m_elapsedMs += by.count(); }

    ExpiringCredentials issue(std::chrono::seconds life) {
        const int n = ++m_issued;
        const SystemTime now = kStart + std::chrono::milliseconds(m_elapsedMs.load());
        return {{"AKID" + std::to_string(n), "secret" + std::to_string(n), "token" + std::to_string(n)},
                now + life};
    }
    s3::CredentialsFetch fetch(std::chrono::seconds life) {
        return [this, life]() -> s3::Outcome<ExpiringCredentials> {
            ++m_fetches;
            if (m_failing) return {{}, s3::Error{s3::Error::Kind::Transport, 0, "CURLE_OPERATION_TIMEDOUT", "Timeout"}};
            return {issue(life), {}};
        };
    }
    std::shared_ptr<CredentialsSource> source(std::chrono::seconds life) {
        return std::make_shared<CredentialsSource>("source=instance", fetch(life), issue(life), clock());
    }
    int fetches() const { return m_fetches.load(); }
    void fail(bool failing) { m_failing = failing; }

private:
    std::atomic<int64_t> m_elapsedMs{0};
    std::atomic<int> m_issued{0};
    std::atomic<int> m_fetches{0};
    std::atomic<bool> m_failing{false};
};

TEST(CredentialsSource, FixedKeysAreNeverRenewed) {
    CredentialsSource fixed(s3::Credentials{"AKID", "secret", ""});
    EXPECT_FALSE(fixed.renews());
    EXPECT_TRUE(fixed.hasKeys());
    EXPECT_EQ(fixed.current().value.accessKeyId, "AKID");
    EXPECT_EQ(fixed.renewAfterExpired({"AKID", "secret", ""}).value.accessKeyId, "AKID");
    EXPECT_FALSE(CredentialsSource(s3::Credentials{"AKID", "", ""}).hasKeys());
}

struct TimingCase {
    const char* name;
    std::chrono::seconds life;
    std::chrono::milliseconds elapsed;
    bool renewed;
};

void PrintTo(const TimingCase& row, std::ostream* out) { *out << row.name; }

class RenewalTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(RenewalTiming, RenewsFiveMinutesAheadOrAtHalfLife) {
    Renewals renewals;
    const auto source = renewals.source(GetParam().life);
    renewals.advance(GetParam().elapsed);
    const auto got = source->current();
    ASSERT_TRUE(got.ok()) << got.error.message;
    EXPECT_EQ(renewals.fetches(), GetParam().renewed ? 1 : 0);
    EXPECT_EQ(got.value.accessKeyId, GetParam().renewed ? "AKID2" : "AKID1");
}

INSTANTIATE_TEST_SUITE_P(
    Lives, RenewalTiming,
    ::testing::Values(TimingCase{"HourAt54MinutesIsKept", 3600s, 54min, false},
                      TimingCase{"HourAt55MinutesIsRenewed", 3600s, 55min, true},
                      TimingCase{"TenMinutesAt4MinutesIsKept", 600s, 4min, false},
                      TimingCase{"TenMinutesAt5MinutesIsRenewed", 600s, 5min, true},
                      TimingCase{"FourSecondsAt1sIsKept", 4s, 1s, false},
                      TimingCase{"FourSecondsAt2sIsRenewed", 4s, 2s, true},
                      TimingCase{"ExpiredWhenFetchedIsRenewedAtOnce", 0s, 0ms, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CredentialsSource, RenewedCredentialsAreKeptUntilTheyAreDue) {
    Renewals renewals;
    const auto source = renewals.source(3600s);
    renewals.advance(56min);
    EXPECT_EQ(source->current().value.accessKeyId, "AKID2");
    renewals.advance(30min);
    EXPECT_EQ(source->current().value.accessKeyId, "AKID2");
    EXPECT_EQ(renewals.fetches(), 1);
}

TEST(CredentialsSource, FailedRenewalFailsTheCallNamingTheSourceAndTheNextCallTriesAgain) {
    Renewals renewals;
    const auto source = renewals.source(3600s);
    renewals.advance(58min);
    renewals.fail(true);
    const auto failed = source->current();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error.message, "The credentials of source=instance could not be renewed: Timeout");
    EXPECT_EQ(failed.error.kind, s3::Error::Kind::Request);
    renewals.fail(false);
    const auto next = source->current();
    ASSERT_TRUE(next.ok()) << next.error.message;
    EXPECT_EQ(next.value.accessKeyId, "AKID2");
    EXPECT_EQ(renewals.fetches(), 2);
}

TEST(CredentialsSource, ExpiredAnswerRenewsOnceForAllWhoHoldTheRefusedCredentials) {
    Renewals renewals;
    const auto source = renewals.source(3600s);
    const s3::Credentials refused = source->current().value;
    EXPECT_EQ(source->renewAfterExpired(refused).value.accessKeyId, "AKID2");
    // A second request signed with the same refused credentials finds them renewed.
    EXPECT_EQ(source->renewAfterExpired(refused).value.accessKeyId, "AKID2");
    EXPECT_EQ(renewals.fetches(), 1);
    EXPECT_EQ(source->current().value.accessKeyId, "AKID2");
}

// Upload workers that all find the credentials due at once: one fetch, and
// every worker signs with its result (or fails with its failure). The fetch
// lasts until every worker has asked, so all of them meet it.
TEST(CredentialsSource, ManyUploadWorkersFindThemDueAndOneRenews) {
    constexpr int kWorkers = 16;
    for (const bool failing : {false, true}) {
        Renewals renewals;
        std::atomic<int> asking{0};
        const auto slowFetch = [&, fetch = renewals.fetch(3600s)] {
            for (int i = 0; i < 500 && asking.load() < kWorkers; ++i) std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(100ms);
            return fetch();
        };
        const auto source =
            std::make_shared<CredentialsSource>("source=instance", slowFetch, renewals.issue(3600s), renewals.clock());
        renewals.advance(58min);
        renewals.fail(failing);
        std::mutex lock;
        std::vector<s3::Outcome<s3::Credentials>> answers;
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i) {
            workers.emplace_back([&] {
                ++asking;
                auto got = source->current();
                std::lock_guard guard(lock);
                answers.push_back(std::move(got));
            });
        }
        for (auto& worker : workers) worker.join();
        EXPECT_EQ(renewals.fetches(), 1) << "failing " << failing;
        ASSERT_EQ(answers.size(), static_cast<size_t>(kWorkers));
        for (const auto& got : answers) {
            EXPECT_EQ(got.ok(), !failing) << got.error.message;
            if (got.ok()) {
                EXPECT_EQ(got.value.accessKeyId, "AKID2");
            }
        }
    }
}

}  // namespace
}  // namespace s3_client_test
