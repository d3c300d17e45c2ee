// The walk and the opens beneath a folder: nothing inside is reached
// through a symbolic link, in either direction.
#include "storage/download_target.h"
#include "storage/local_folder.h"

#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

class LocalFolder : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_folder / "in");
        fs::create_directories(m_folder / "outside" / "secrets");
        writeFile(m_folder / "outside" / "secret.txt", "not to be read");
        m_root = UniqueFd(::open((m_folder / "in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(m_root);
    }

    fs::path in(const std::string& relative) const { return m_folder / "in" / relative; }

    test_support::TempDir m_folder{"stv-local-folder"};
    UniqueFd m_root;
};

std::vector<std::string> pathsOf(const FolderListing& listing) {
    std::vector<std::string> paths;
    for (const LocalFile& file : listing.files) paths.push_back(file.path + " " + std::to_string(file.size));
    return paths;
}

std::vector<std::string> passedOverOf(const FolderListing& listing) {
    std::vector<std::string> entries;
    for (const PassedOver& entry : listing.passedOver) {
        entries.push_back((entry.failed ? "failed " : "ignored ") + entry.path + ": " + entry.reason);
    }
    return entries;
}

TEST_F(LocalFolder, TheWalkListsRegularFilesAndPassesOverLinksAndSpecialFiles) {
    fs::create_directories(in("sub folder/ünïcödé"));
    fs::create_directories(in("empty folder"));
    writeFile(in("b.txt"), "bb");
    writeFile(in("a.txt"), "a");
    writeFile(in("sub folder/ünïcödé/日本語 ファイル.txt"), "xyz");
    writeFile(in("sub folder/empty"), "");
    fs::create_symlink(m_folder / "outside" / "secret.txt", in("link to a file outside"));
    fs::create_symlink(m_folder / "outside" / "secrets", in("sub folder/link to a folder outside"));
    fs::create_symlink("a.txt", in("link inside"));
    ASSERT_EQ(::mkfifo(in("pipe").c_str(), 0600), 0);

    const FolderListing listing = listFolder(m_root.get());
    EXPECT_EQ(pathsOf(listing), (std::vector<std::string>{"a.txt 1", "b.txt 2", "sub folder/empty 0",
                                                          "sub folder/ünïcödé/日本語 ファイル.txt 3"}));
    EXPECT_EQ(passedOverOf(listing),
              (std::vector<std::string>{"ignored link inside: A symbolic link, which is not followed.",
                                        "ignored link to a file outside: A symbolic link, which is not followed.",
                                        "ignored pipe: Not a regular file (a device, FIFO or socket).",
                                        "ignored sub folder/link to a folder outside: A symbolic link, which is not "
                                        "followed."}));
}

TEST_F(LocalFolder, AFileIsOpenedBeneathTheFolderOnlyWithoutALinkOnTheWay) {
    fs::create_directories(in("real"));
    writeFile(in("real/a.txt"), "inside");
    fs::create_symlink(m_folder / "outside", in("away"));
    fs::create_symlink(m_folder / "outside" / "secret.txt", in("real/secret.txt"));

    const OpenedBeneath inside = openFileBeneath(m_root.get(), "real/a.txt");
    ASSERT_TRUE(inside.fd);
    char bytes[6] = {};
    EXPECT_EQ(::pread(inside.fd.get(), bytes, sizeof bytes, 0), 6);
    EXPECT_EQ(std::string(bytes, 6), "inside");

    const OpenedBeneath throughAFolderLink = openFileBeneath(m_root.get(), "away/secret.txt");
    EXPECT_FALSE(throughAFolderLink.fd);
    EXPECT_EQ(beneathFailure(m_root.get(), throughAFolderLink), "away is a symbolic link, which is not followed.");
    const OpenedBeneath aFileLink = openFileBeneath(m_root.get(), "real/secret.txt");
    EXPECT_FALSE(aFileLink.fd);
    EXPECT_EQ(beneathFailure(m_root.get(), aFileLink), "real/secret.txt is a symbolic link, which is not followed.");
    for (const char* leadingOut : {"../outside/secret.txt", "real/../../outside/secret.txt", "", "real//a.txt"}) {
        const OpenedBeneath refused = openFileBeneath(m_root.get(), leadingOut);
        EXPECT_FALSE(refused.fd) << leadingOut;
        EXPECT_EQ(refused.error, EINVAL) << leadingOut;
    }
}

TEST_F(LocalFolder, ADownloadBeneathMakesItsFoldersAndWritesNothingThroughALink) {
    fs::create_symlink(m_folder / "outside" / "secrets", in("away"));
    {
        FileDownloadTarget target(m_root.get(), "new/deeper/a.bin");
        ASSERT_TRUE(target.open({})) << target.failure();
        ASSERT_EQ(::pwrite(target.fd(), "body", 4, 0), 4);
        ASSERT_TRUE(target.commit()) << target.failure();
        EXPECT_FALSE(target.enteredFolder());
    }
    EXPECT_EQ(readFile(in("new/deeper/a.bin")), "body");
    {
        FileDownloadTarget target(m_root.get(), "away/planted.txt");
        EXPECT_FALSE(target.open({}));
        EXPECT_EQ(target.failure(), "away is a symbolic link, which is not followed.");
    }
    EXPECT_TRUE(fs::is_empty(m_folder / "outside" / "secrets"));
}

TEST_F(LocalFolder, ADownloadOverALinkReplacesTheLinkNotWhatItPointsAt) {
    fs::create_symlink(m_folder / "outside" / "secret.txt", in("note.txt"));
    FileDownloadTarget target(m_root.get(), "note.txt");
    ASSERT_TRUE(target.open({})) << target.failure();
    ASSERT_EQ(::pwrite(target.fd(), "new", 3, 0), 3);
    ASSERT_TRUE(target.commit()) << target.failure();
    EXPECT_FALSE(fs::is_symlink(in("note.txt")));
    EXPECT_EQ(readFile(in("note.txt")), "new");
    EXPECT_EQ(readFile(m_folder / "outside" / "secret.txt"), "not to be read");
}

}  // namespace
