// Sessions: each host session has its own engine, made on first use and
// freed by the SessionShutdown message; none sees another's state, also when
// they call at once from several threads; the process's working directory
// never moves.
#include "tests/logging/temp_home.h"
#include "tests/plugin/module_fixture.h"

#include <filesystem>
#include <thread>

using namespace fmx::host;

namespace {

constexpr int16_t kUseCredentialsId = 200;

class Sessions : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(init(), fmx::kInitAccepted);
    }
    std::string in(uint64_t session, int16_t id, const std::vector<Value>& parameters = {}) {
        const CallOutcome outcome = module->call(id, parameters, session);
        EXPECT_EQ(outcome.returned, 0);
        return outcome.text;
    }
    std::string lastErrorOf(uint64_t session) { return in(session, kLastErrorId); }
};

TEST_F(Sessions, AFailureIsRecordedOnlyInItsOwnSession) {
    EXPECT_EQ(in(7, kVersionId, {u"bad"}), "!!ERROR!!");
    EXPECT_EQ(lastErrorOf(7), kVersionError);
    EXPECT_EQ(lastErrorOf(8), kInitialError);
    EXPECT_EQ(lastErrorOf(0), kInitialError);
}

TEST_F(Sessions, SessionShutdownFreesTheEngineAndAReusedIdStartsAfresh) {
    EXPECT_EQ(in(7, kVersionId, {u"bad"}), "!!ERROR!!");
    EXPECT_EQ(in(8, kVersionId, {u"bad"}), "!!ERROR!!");
    module->sessionShutdown(7, 62);
    EXPECT_EQ(lastErrorOf(7), kInitialError);
    EXPECT_EQ(lastErrorOf(8), kVersionError);
    module->sessionShutdown(12345, 62);  // a session that never called: nothing to do
    EXPECT_EQ(lastErrorOf(8), kVersionError);
}

// Each thread is a session of its own; all call at once, and each must see
// exactly its own last outcome every time.
TEST_F(Sessions, ConcurrentSessionsKeepTheirOwnRecords) {
    constexpr int kSessions = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kSessions, 0);
    for (int s = 0; s < kSessions; ++s) {
        threads.emplace_back([&, s] {
            const uint64_t session = 100 + s;
            // A success leaves the record as it was: the last failure's, or the first state.
            std::string expected = kInitialError;
            for (int round = 0; round < kRounds; ++round) {
                const bool fail = (round + s) % 3 == 0;
                module->call(kVersionId, {fail ? u"bad" : u"Short"}, session);
                if (fail) expected = kVersionError;
                if (module->call(kLastErrorId, {}, session).text != expected) ++wrong[s];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kSessions, 0));
}

// Logging walks to the log folder: the session that wrote lines takes
// relative paths from there (as the whole process once did), and the host's
// working directory stays where it is. The CA file check shows the folder
// without a server.
TEST_F(Sessions, ASessionThatLoggedTakesRelativePathsFromTheLogFolder) {
    TempHome home;
    const std::filesystem::path cwd = std::filesystem::current_path();
    const std::vector<Value> credentials{u"s3", u"key", u"secret", u"cafile=ca.pem"};
    EXPECT_EQ(in(1, kUseCredentialsId, credentials), "!!ERROR!!");
    const std::string unlogged = lastErrorOf(1);
    EXPECT_NE(unlogged.find(": " + (cwd / "ca.pem").string()), std::string::npos) << unlogged;
    EXPECT_EQ(in(2, kLogSetId, {u"1"}), "0");
    EXPECT_EQ(in(2, kUseCredentialsId, credentials), "!!ERROR!!");
    const std::string logged = lastErrorOf(2);
    const std::string inLogFolder = (home.logFile().parent_path() / "ca.pem").string();
    EXPECT_NE(logged.find(": " + inLogFolder), std::string::npos) << logged;
    EXPECT_EQ(in(2, kLogSetId, {u"0"}), "0");
    EXPECT_EQ(std::filesystem::current_path(), cwd);
}

}  // namespace
