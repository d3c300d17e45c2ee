#include "logging/plugin_logger.h"

#include "tests/logging/log_lines.h"
#include "tests/logging/temp_home.h"
#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kStarted = "************* SESSION STARTED *************";
constexpr const char* kEnded = "************* SESSION ENDED *************";
constexpr const char* kCleared = "************* CONTENT CLEARED *************";

class PluginLoggerTest : public ::testing::Test {
protected:
    std::vector<LogLine> lines() const { return ParseLog(ReadFile(home.logFile())); }
    std::string logPath() const { return home.logFile().string(); }

    TempHome home;
};

using TabsAndText = std::pair<size_t, std::string>;

std::vector<TabsAndText> TabsAndTexts(const std::vector<LogLine>& lines) {
    std::vector<TabsAndText> out;
    for (const LogLine& line : lines) out.emplace_back(line.tabs, line.text);
    return out;
}

TEST_F(PluginLoggerTest, NestingMovesTheTabsAndNeverGoesBelowOne) {
    {
        PluginLogger logger("SKYLOFT", logPath());
        logger.EnteringFunction("STVN_Version");
        logger.WriteParameter("versionType", "Short");
        logger.WriteLine("Returning 1.0.2.0");
        logger.EnteringFunction("inner");
        logger.WriteLine("deep");
        logger.ExitingFunction("inner");
        logger.ExitingFunction("STVN_Version");
        logger.ExitingFunction("unbalanced");
        logger.ExitingFunction("twice");
        EXPECT_EQ(logger.indent(), -2);
        logger.WriteLine("below zero");
    }
    std::vector<TabsAndText> expected = {
        {1, kStarted},
        {1, "FUNCTION ENTER: STVN_Version"},
        {1, "PARAM: versionType VAL: Short"},
        {2, "Returning 1.0.2.0"},
        {2, "FUNCTION ENTER: inner"},
        {3, "deep"},
        {2, "FUNCTION EXIT: inner"},
        {1, "FUNCTION EXIT: STVN_Version"},
        {1, "FUNCTION EXIT: unbalanced"},
        {1, "FUNCTION EXIT: twice"},
        {1, "below zero"},
        {1, kEnded},
    };
    EXPECT_EQ(TabsAndTexts(lines()), expected);
}

// 2024-03-05 14:07:09 UTC.
std::time_t FixedClock() { return 1709647629; }

TEST_F(PluginLoggerTest, EveryLineStartsWithTheLocalTimeOfItsClock) {
    const test_support::ScopedTimeZone tokyo(test_support::kTokyoZone);
    { PluginLogger logger("SKYLOFT", logPath(), &FixedClock); }
    std::vector<LogLine> written = lines();
    ASSERT_EQ(written.size(), 2u);
    for (const LogLine& line : written) EXPECT_EQ(line.stamp, "24-03-05 23:07:09");
}

TEST(LogTimeStamp, UsesTwoDigitYearsInLocalTime) {
    const test_support::ScopedTimeZone zone("UTC+2");  // two hours behind UTC
    std::tm utc{};
    utc.tm_year = 2024 - 1900;
    utc.tm_mon = 2;
    utc.tm_mday = 5;
    utc.tm_hour = 1;
    utc.tm_min = 7;
    utc.tm_sec = 9;
    EXPECT_EQ(LogTimeStamp(timegm(&utc)), "24-03-04 23:07:09");
}

// The walk is the host's process's: its working directory never moves.
TEST_F(PluginLoggerTest, FirstLineMakesEveryMissingFolderAndNamesTheLast) {
    const fs::path cwd = fs::current_path();
    PluginLogger logger("SKYLOFT", logPath());
    EXPECT_TRUE(fs::is_regular_file(home.logFile()));
    EXPECT_EQ(logger.reachedFolder(), home.logFile().parent_path().string());
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_EQ(TabsAndTexts(lines()), (std::vector<TabsAndText>{{1, kStarted}}));
}

TEST_F(PluginLoggerTest, DoubledSlashesInThePathAreSkipped) {
    std::string doubled = home.path().string() + "//Desktop///KVORA/SKYLOFT//LogFile.txt";
    { PluginLogger logger("SKYLOFT", doubled); }
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(PluginLoggerTest, ClearLogLeavesExactlyTheClearedLine) {
    PluginLogger logger("SKYLOFT", logPath());
    logger.EnteringFunction("STVN_Version");
    logger.WriteLine("something");
    logger.ClearLog();
    std::vector<LogLine> left = lines();
    EXPECT_EQ(TabsAndTexts(left), (std::vector<TabsAndText>{{2, kCleared}}));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::regex_match(left[0].stamp, std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(PluginLoggerTest, EmptyPathUsesTheDefaultLocationOfTheProduct) {
    fs::create_directory(home.path() / "Desktop");
    { PluginLogger logger("Other", ""); }
    EXPECT_EQ(TabsAndTexts(ParseLog(ReadFile(home.logFile("Other")))),
              (std::vector<TabsAndText>{{1, kStarted}, {1, kEnded}}));
}

// KVORA as a plain file can be neither entered nor created, whoever runs the test.
class BlockedDefaultFolders : public PluginLoggerTest {
protected:
    void SetUp() override {
        fs::create_directory(home.path() / "Desktop");
        std::ofstream(home.path() / "Desktop" / "KVORA") << "not a folder";
    }
    // Every file under the home folder except the blocker.
    std::vector<fs::path> filesMade() const {
        std::vector<fs::path> made;
        for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
            if (entry.path() != home.path() / "Desktop" / "KVORA" && entry.is_regular_file()) {
                made.push_back(entry.path());
            }
        }
        return made;
    }
};

TEST_F(BlockedDefaultFolders, LoggerWritesNothingAndCreatesNoFile) {
    PluginLogger logger("SKYLOFT", "");
    logger.WriteLine("dropped");
    logger.ClearLog();
    EXPECT_EQ(logger.logPath(), "");
    EXPECT_FALSE(logger.reachedFolder());
    EXPECT_TRUE(filesMade().empty());
    EXPECT_FALSE(fs::exists(fs::current_path() / "LogFile.txt"));
}

TEST_F(BlockedDefaultFolders, CreateDefaultPathLeavesThePathAlone) {
    std::string path = "unchanged";
    CreateDefaultPath("SKYLOFT", path);
    EXPECT_EQ(path, "unchanged");
}

// A walk that stops halfway must not write into the folder where it stopped.
TEST_F(PluginLoggerTest, UnreachableFolderLeavesAnotherLogFileAlone) {
    fs::path stray = home.path() / "LogFile.txt";
    std::ofstream(stray) << "not ours\n";
    std::ofstream(home.path() / "blocker") << "a file, not a folder";
    std::string path = (home.path() / "blocker" / "sub" / "LogFile.txt").string();
    {
        PluginLogger logger("SKYLOFT", path);
        logger.WriteLine("dropped");
        logger.ClearLog();
    }
    EXPECT_EQ(ReadFile(stray), "not ours\n");
}

// Sessions log from many threads at once: every line arrives whole, and each
// thread's nesting is its own.
TEST_F(PluginLoggerTest, ConcurrentWritersGiveWholeLinesAtTheirOwnDepth) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 50;
    {
        PluginLogger logger("SKYLOFT", logPath());
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&logger, t] {
                const std::string name = "call" + std::to_string(t);
                for (int i = 0; i < kCalls; ++i) {
                    logger.EnteringFunction(name);
                    logger.WriteLine(name + " " + std::string(3000, 'x'));
                    logger.ExitingFunction(name);
                }
            });
        }
        for (std::thread& writer : writers) writer.join();
    }
    const std::vector<LogLine> written = lines();
    ASSERT_EQ(written.size(), 2u + kThreads * kCalls * 3);
    for (const LogLine& line : written) {
        const bool body = line.text.find(' ') != std::string::npos && line.text.ends_with("xxx");
        if (body) {
            EXPECT_EQ(line.tabs, 2u);
            EXPECT_EQ(line.text.size(), line.text.find(' ') + 1 + 3000) << line.text.substr(0, 20);
        } else {
            EXPECT_EQ(line.tabs, 1u) << line.text;
        }
    }
}

TEST_F(PluginLoggerTest, SetLogPathMovesLaterLinesAndMakesTheDefaultFolders) {
    fs::create_directory(home.path() / "Desktop");
    fs::path moved = home.path() / "elsewhere" / "LogFile.txt";
    PluginLogger logger("SKYLOFT", "");
    EXPECT_EQ(logger.SetLogPath(moved.string()), 0);
    logger.WriteLine("moved");
    EXPECT_EQ(TabsAndTexts(ParseLog(ReadFile(moved))), (std::vector<TabsAndText>{{1, "moved"}}));
    EXPECT_EQ(TabsAndTexts(lines()), (std::vector<TabsAndText>{{1, kStarted}}));
}

TEST_F(PluginLoggerTest, DeleteLogRemovesTheDefaultFileAndIgnoresAMissingOne) {
    fs::create_directory(home.path() / "Desktop");
    { PluginLogger logger("SKYLOFT", ""); }
    ASSERT_TRUE(fs::exists(home.logFile()));
    DeleteLog("SKYLOFT");
    EXPECT_FALSE(fs::exists(home.logFile()));
    EXPECT_TRUE(fs::is_directory(home.logFile().parent_path()));
    DeleteLog("SKYLOFT");
    EXPECT_FALSE(fs::exists(home.logFile()));
}

}  // namespace
