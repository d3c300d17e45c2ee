#include "storage/download_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// What a download's worker does with the target's descriptor.
::testing::AssertionResult writeAt(const FileDownloadTarget& target, off_t offset,
                                   const std::string& bytes) {
    if (pwrite(target.fd(), bytes.data(), bytes.size(), offset) ==
        static_cast<ssize_t>(bytes.size())) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pwrite failed";
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A fresh folder per test; the working directory is put back afterwards,
// since a download moves it.
class DownloadTargetTest : public testing::Test {
protected:
    void SetUp() override {
        m_cwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "stv-target-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = fs::canonical(pattern);
    }
    void TearDown() override {
        fs::current_path(m_cwd);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // The names in `folder`, sorted.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_cwd;
    fs::path m_dir;
};

// The target names the folder it entered; the process's own working directory stays.
TEST_F(DownloadTargetTest, CommitCreatesFoldersWritesWholeFileAndNamesTheFolder) {
    const fs::path destination = m_dir / "a" / "b" / "c.bin";
    const fs::path cwd = fs::current_path();
    {
        FileDownloadTarget target(destination.string(), "");
        EXPECT_FALSE(target.enteredFolder());
        ASSERT_TRUE(target.open({}));
        EXPECT_EQ(target.enteredFolder(), fs::canonical(destination.parent_path()).string());
        ASSERT_TRUE(writeAt(target, 6, "world"));  // pieces may land in any order
        ASSERT_TRUE(writeAt(target, 0, "hello "));
        EXPECT_FALSE(fs::exists(destination));  // nothing visible before the whole body
        ASSERT_TRUE(target.commit()) << target.failure();
    }
    EXPECT_EQ(readFile(destination), "hello world");
    EXPECT_EQ(namesIn(destination.parent_path()), std::vector<std::string>{"c.bin"});
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(DownloadTargetTest, UncommittedTargetLeavesExistingFileAndNoTemporaryFile) {
    const fs::path destination = m_dir / "keep.txt";
    writeFile(destination, "old contents");
    {
        FileDownloadTarget target(destination.string(), "");
        ASSERT_TRUE(target.open({}));
        ASSERT_TRUE(writeAt(target, 0, "partial"));
        EXPECT_EQ(namesIn(m_dir).size(), 2u);  // the temporary file sits beside it
    }
    EXPECT_EQ(readFile(destination), "old contents");
    EXPECT_EQ(namesIn(m_dir), std::vector<std::string>{"keep.txt"});
}

// A rename swaps in another file and leaves the old one whole for whoever
// still has it open; writing over it in place would change it under them,
// and a crash halfway would leave neither file.
TEST_F(DownloadTargetTest, CommitReplacesExistingFileByRenameAndKeepsItsPermissions) {
    const fs::path destination = m_dir / "report.pdf";
    const std::string old = "a much longer old content than the new one";
    writeFile(destination, old);
    fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream reader(destination, std::ios::binary);  // opened on the old file
    FileDownloadTarget target(destination.string(), "");
    ASSERT_TRUE(target.open({}));
    ASSERT_TRUE(writeAt(target, 0, "new"));
    ASSERT_TRUE(target.commit()) << target.failure();
    EXPECT_EQ(readFile(destination), "new");
    std::stringstream stillOld;
    stillOld << reader.rdbuf();
    EXPECT_EQ(stillOld.str(), old);
    EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DownloadTargetTest, NewFileGetsModeOfUmask) {
    const mode_t old = umask(027);
    FileDownloadTarget target((m_dir / "new.bin").string(), "");
    const bool begun = target.open({});
    umask(old);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(target.commit()) << target.failure();
    struct stat info {};
    ASSERT_EQ(stat((m_dir / "new.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

struct FolderCase {
    const char* name;
    std::string root;
    std::string path;
};

void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.name; }

class DestinationWithoutFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(DestinationWithoutFolder, FailsWithFolderMessage) {
    const fs::path cwd = fs::current_path();
    FileDownloadTarget target(GetParam().path, GetParam().root);
    EXPECT_FALSE(target.open({}));
    EXPECT_EQ(target.failure(), FileDownloadTarget::kFolderMessage);
    EXPECT_LT(target.fd(), 0);
    EXPECT_FALSE(target.enteredFolder());
    EXPECT_EQ(fs::current_path(), cwd);
}

INSTANTIATE_TEST_SUITE_P(
    DownloadTarget, DestinationWithoutFolder,
    testing::Values(FolderCase{"LinuxRootedName", "", "/stv-no-folder.pdf"},
                    FolderCase{"LinuxDoubleSlash", "", "//stv-no-folder.pdf"},
                    FolderCase{"MacVolumeRoot", "/stv-volumes-test", "/stv-volumes-test/a.pdf"},
                    FolderCase{"NoSlashAtAll", "", "stv-no-folder.pdf"},
                    FolderCase{"FolderUnderRegularFile", "", "/dev/null/sub/a.pdf"}),
    [](const testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

TEST_F(DownloadTargetTest, PathNamingAFolderFailsAsFileError) {
    FileDownloadTarget target((m_dir.string() + "/sub/"), "");
    EXPECT_FALSE(target.open({}));
    EXPECT_EQ(target.failure(),
              "Failed to create the file at the destination location: Is a directory");
    EXPECT_EQ(namesIn(m_dir), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(m_dir / "sub"));
}

TEST_F(DownloadTargetTest, FolderThatRefusesFilesFailsClearly) {
    // /proc takes no new files, whoever we run as.
    FileDownloadTarget target("/proc/stv-download.bin", "");
    EXPECT_FALSE(target.open({}));
    EXPECT_TRUE(target.failure().starts_with("Failed to create the file at the destination location: "))
        << target.failure();
}

TEST_F(DownloadTargetTest, NameTooLongForTheFolderFailsAtRenameAndLeavesNothing) {
    {
        FileDownloadTarget target((m_dir / std::string(300, 'n')).string(), "");
        ASSERT_TRUE(target.open({}));
        ASSERT_TRUE(writeAt(target, 0, "x"));
        EXPECT_FALSE(target.commit());
        EXPECT_EQ(target.failure(),
                  "Failed to replace the file at the destination location: File name too long");
    }
    EXPECT_TRUE(namesIn(m_dir).empty());
}

}  // namespace
