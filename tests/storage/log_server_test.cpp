// What the storage functions write to the log file, and what they never write.
#include "server_fixture.h"

#include "tests/support/pattern_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace storage_test {
namespace {

class StorageLog : public StorageServerTest {
protected:
    void SetUp() override {
        StorageServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(plugin().call("STVN_LogSet", {text("1")}), "0");
        plugin().call("STVN_LogClear");
    }
    void TearDown() override {
        plugin().call("STVN_LogSet", {text("0")});
        StorageServerTest::TearDown();
    }
    std::string log() {
        return test_support::readFile(plugin().home() / "Desktop/KVORA/SKYLOFT/LogFile.txt");
    }
};

// The lines, in this order, each somewhere after the one before.
::testing::AssertionResult inOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = log.find(line, at);
        if (at == std::string::npos) return ::testing::AssertionFailure() << "missing: " << line;
        at += line.size();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(StorageLog, SecretKeyAndSessionTokenAreMasked) {
    const std::string secret = "secret-for-the-log-test";
    const std::string token = "token-for-the-log-test";
    EXPECT_EQ(plugin().call("STVN_UseCredentials",
                            {text("S3"), text("AKIDLOG"), text(secret),
                             text("endpoint=http://127.0.0.1:1;token=" + token)}),
              "!!ERROR!!");
    const std::string written = log();
    EXPECT_TRUE(inOrder(written, {"FUNCTION ENTER: STVN_UseCredentials", "PARAM: Service VAL: S3",
                                  "PARAM: Username VAL: AKIDLOG", "PARAM: Password VAL: ********",
                                  "PARAM: Optional Parameters VAL: endpoint=http://127.0.0.1:1;token=********",
                                  "Failed to list buckets", "FUNCTION EXIT: STVN_UseCredentials"}))
        << written;
    EXPECT_EQ(written.find(secret), std::string::npos) << written;
    EXPECT_EQ(written.find(token), std::string::npos) << written;
    EXPECT_EQ(written.find(server().secretKey), std::string::npos) << written;
}

TEST_F(StorageLog, PresignedLinkIsLoggedWithoutItsSignature) {
    const std::string link =
        plugin().call("STVN_GetPresignedURL", {text("log-bucket"), text("a key"), number(3)});
    const size_t signatureAt = link.find("X-Amz-Signature=");
    ASSERT_NE(signatureAt, std::string::npos) << link;
    const std::string signature = link.substr(signatureAt + 16, 64);
    ASSERT_EQ(signature.size(), 64u);

    const std::string written = log();
    EXPECT_TRUE(inOrder(written, {"FUNCTION ENTER: STVN_GetPresignedURL",
                                  "PARAM: Folder ID VAL: log-bucket", "PARAM: Object ID VAL: a key",
                                  "PARAM: Expires In Minutes (Optional) VAL: 3", "Returning http",
                                  "X-Amz-Expires=180", "X-Amz-Signature=********",
                                  "FUNCTION EXIT: STVN_GetPresignedURL"}))
        << written;
    EXPECT_EQ(written.find(signature), std::string::npos) << written;
}

TEST_F(StorageLog, FailureOutcomeNamesTheRecordedCause) {
    EXPECT_EQ(plugin().call("STVN_DeleteObject", {text("b"), text("")}), "!!ERROR!!");
    EXPECT_TRUE(inOrder(log(), {"FUNCTION ENTER: STVN_DeleteObject", "PARAM: Folder ID VAL: b",
                                "PARAM: Object ID VAL: ", "Object ID is blank or invalid.",
                                "FUNCTION EXIT: STVN_DeleteObject"}))
        << log();
}

TEST_F(StorageLog, BackgroundTransfersAreLoggedLikeTheOtherCalls) {
    const std::string bucket = newBucket();
    const auto file = plugin().home() / "background.txt";
    test_support::writeFile(file, "logged in the background");
    const std::string id = plugin().call(
        "STVN_BeginUpload", {text(bucket), text("k"), text(file.string()), text("meta-a=1;script=Done")});
    ASSERT_NE(id, "!!ERROR!!") << plugin().lastError();
    EXPECT_EQ(plugin().call("STVN_WaitTransfer", {text(id), number(30)}), "done");
    EXPECT_TRUE(inOrder(log(), {"FUNCTION ENTER: STVN_BeginUpload", "PARAM: Folder ID VAL: " + bucket,
                                "PARAM: Object ID VAL: k", "PARAM: File Path VAL: " + file.string(),
                                "PARAM: Options VAL: meta-a=1;script=Done", "Returning " + id,
                                "FUNCTION EXIT: STVN_BeginUpload", "FUNCTION ENTER: STVN_WaitTransfer",
                                "PARAM: Transfer ID VAL: " + id, "PARAM: Seconds VAL: 30", "Returning done",
                                "FUNCTION EXIT: STVN_WaitTransfer"}))
        << log();
}

}  // namespace
}  // namespace storage_test
