#include "storage/file_maker_paths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct PathCase {
    const char* name;
    std::string given;
    std::string expectedPath;   // empty: refused
    std::string errorContains;  // of the refusal
    bool convertedByHost;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class FileMakerPath : public ::testing::TestWithParam<PathCase> {};

// The stand-in for the host here turns "PREFIX:/x" into "/host/x", so a
// converted path shows it went through the host.
TEST_P(FileMakerPath, ConvertsThisPlatformsFormsRefusesOthersAndKeepsPlainPaths) {
    const PathCase& c = GetParam();
    std::vector<std::string> asked;
    const FileMakerPathConverter host = [&](const std::string& path) -> std::optional<std::string> {
        asked.push_back(path);
        return "/host" + path.substr(path.find(':') + 1);
    };
    const LocalPath local = localPath(c.given, host);
    EXPECT_EQ(local.path, c.expectedPath);
    if (c.errorContains.empty()) {
        EXPECT_TRUE(local.ok()) << local.error;
    } else {
        EXPECT_NE(local.error.find(c.errorContains), std::string::npos) << local.error;
    }
    EXPECT_EQ(asked, c.convertedByHost ? std::vector<std::string>{c.given} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileMakerPath,
    ::testing::Values(
        PathCase{"FileLinux", "filelinux:/tmp/S1/a b.pdf", "/host/tmp/S1/a b.pdf", "", true},
        PathCase{"File", "file:/srv/x.txt", "/host/srv/x.txt", "", true},
        PathCase{"UpperCasePrefix", "FileLinux:/x", "/host/x", "", true},
        PathCase{"ImageLinux", "imagelinux:/pic.png", "/host/pic.png", "", true},
        PathCase{"RelativeFile", "file:report.pdf", "/hostreport.pdf", "", true},
        PathCase{"Mac", "filemac:/Macintosh HD/a.pdf", "", "FileMaker on macOS (filemac:)", false},
        PathCase{"Windows", "filewin:/C:/a.pdf", "", "FileMaker on Windows (filewin:)", false},
        PathCase{"MovieWindows", "moviewin://server/share/a.mov", "", "(moviewin:)", false},
        PathCase{"Plain", "/tmp/a.pdf", "/tmp/a.pdf", "", false},
        PathCase{"PlainWithColon", "/tmp/a:b.pdf", "/tmp/a:b.pdf", "", false},
        PathCase{"UnknownPrefix", "http://example/x", "http://example/x", "", false},
        PathCase{"Home", "~/a.pdf", "~/a.pdf", "", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FileMakerPathHost, APathTheHostCannotConvertIsRefused) {
    const FileMakerPathConverter refuses = [](const std::string&) { return std::nullopt; };
    const LocalPath local = localPath("filelinux:/x", refuses);
    EXPECT_FALSE(local.ok());
    EXPECT_EQ(local.error, "The host could not convert the FileMaker path (filelinux:) to a file path.");
}

TEST(FileMakerPathHost, WithoutTheHostsConversionOnlyPlainPathsPass) {
    EXPECT_EQ(localPath("/plain", {}).path, "/plain");
    const LocalPath local = localPath("file:/x", {});
    EXPECT_FALSE(local.ok());
    EXPECT_NE(local.error.find("FileMaker 19 or later"), std::string::npos) << local.error;
}

}  // namespace
