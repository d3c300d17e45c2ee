// A request refused for expired credentials is sent once more with renewed
// ones, against the scripted server.
#include <gtest/gtest.h>

#include <atomic>

#include "s3/client.h"
#include "s3/credentials_source.h"
#include "tests/s3/client/fault_server.h"

namespace s3_client_test {
namespace {

const char* const kExpired =
    "<Error><Code>ExpiredToken</Code><Message>The provided token has expired.</Message></Error>";

class ExpiredCredentials : public ::testing::Test {
protected:
    s3::Client client(std::shared_ptr<s3::CredentialsSource> credentials) const {
        s3::ClientConfig config;
        config.endpoint = m_server.endpoint();
        config.virtualAddressing = false;
        return s3::Client(std::move(credentials), config);
    }
    // Temporary credentials good for an hour; each renewal hands out the next token.
    std::shared_ptr<s3::CredentialsSource> renewing(bool renewalFails = false) {
        const auto issue = [this] {
            const int n = ++m_issued;
            return s3::ExpiringCredentials{{"ASIA" + std::to_string(n), "secret", "token" + std::to_string(n)},
                                           std::chrono::system_clock::now() + std::chrono::hours(1)};
        };
        s3::CredentialsFetch fetch = [issue, renewalFails]() -> s3::Outcome<s3::ExpiringCredentials> {
            if (renewalFails) return {{}, s3::Error{s3::Error::Kind::Transport, 0, "CURLE_COULDNT_CONNECT", "refused"}};
            return {issue(), {}};
        };
        return std::make_shared<s3::CredentialsSource>("source=instance", fetch, issue());
    }
    std::vector<std::string> tokensSent() const {
        std::vector<std::string> tokens;
        for (const auto& request : m_server.requests()) tokens.push_back(request.header("x-amz-security-token"));
        return tokens;
    }

    FaultServer m_server;
    std::atomic<int> m_issued{0};
};

TEST_F(ExpiredCredentials, RefusedRequestIsSentAgainWithRenewedOnes) {
    m_server.script({{400, kExpired}, {204, ""}});
    const s3::Error deleted = client(renewing()).deleteObject("b", "k");
    EXPECT_FALSE(deleted) << deleted.message;
    EXPECT_EQ(tokensSent(), (std::vector<std::string>{"token1", "token2"}));
}

TEST_F(ExpiredCredentials, RenewedOnesRefusedAgainAreTheAnswer) {
    m_server.script({{400, kExpired}, {400, kExpired}, {204, ""}});
    const s3::Error deleted = client(renewing()).deleteObject("b", "k");
    EXPECT_EQ(deleted.code, "ExpiredToken");
    EXPECT_EQ(tokensSent(), (std::vector<std::string>{"token1", "token2"}));
}

TEST_F(ExpiredCredentials, FixedKeysAreNotRenewed) {
    m_server.script({{400, kExpired}, {204, ""}});
    const s3::Error deleted = client(std::make_shared<s3::CredentialsSource>(s3::Credentials{"AKID", "s", "t"}))
                                  .deleteObject("b", "k");
    EXPECT_EQ(deleted.code, "ExpiredToken");
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(ExpiredCredentials, FailedRenewalIsTheAnswerAndNamesTheSource) {
    m_server.script({{400, kExpired}, {204, ""}});
    const s3::Error deleted = client(renewing(true)).deleteObject("b", "k");
    EXPECT_EQ(deleted.message, "The credentials of source=instance could not be renewed: refused");
    EXPECT_EQ(m_server.requests().size(), 1u);
}

}  // namespace
}  // namespace s3_client_test
