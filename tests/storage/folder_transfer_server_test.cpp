// Folder transfers through the loaded plug-in against the configured S3
// server: a folder of mixed files up and back byte for byte under the right
// keys, with progress that only grows; skipexisting leaving exactly the
// matching files; cancels that leave no open upload and no temporary file;
// keys the folder cannot take listed as failed while the others arrive; and
// symbolic links never followed out of the folder.
#include "server_fixture.h"
#include "status_fields.h"

#include "s3/transfer.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kMiB = 1024 * 1024;
constexpr auto kTransferLimit = 120s;  // no transfer here takes near this long

struct FolderSample {
    std::string state;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
};

// A file of the mixed folder: its relative path and size (pattern seed = index).
struct MixedFile {
    const char* path;
    int64_t size;
};

const MixedFile kMixed[] = {
    {"notes with spaces.txt", 1000},
    {"empty", 0},
    {"sub folder/ünïcödé/日本語 ファイル.csv", 70'000},
    {"deep/er/still/photo.JPG", 3 * kMiB},
    {"deep/big.bin", 12 * kMiB},  // a multipart upload: 5, 5 and 2 MiB
};

class FolderTransferServer : public StorageServerTest {
protected:
    std::string begin(const std::string& function, const std::string& bucket, const std::string& prefix,
                      const fs::path& folder, const std::string& options = "") {
        const std::string id =
            plugin().call(function, {text(bucket), text(prefix), text(folder.string()), text(options)});
        EXPECT_NE(id, "!!ERROR!!") << plugin().lastError();
        return id;
    }

    FolderSample sample(const std::string& id) {
        const std::string json = plugin().call("STVN_TransferStatus", {text(id)});
        return {stateOf(json), numberField(json, "bytesDone"), numberField(json, "bytesTotal"),
                numberField(json, "filesDone"), numberField(json, "filesTotal")};
    }

    // Every status read until the transfer ended, the last one included.
    std::vector<FolderSample> samplesToTheEnd(const std::string& id) {
        std::vector<FolderSample> samples;
        const auto deadline = std::chrono::steady_clock::now() + kTransferLimit;
        do {
            samples.push_back(sample(id));
            if (samples.back().state != "running") break;
            std::this_thread::sleep_for(1ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return samples;
    }

    // The transfer's end: its state and the whole status JSON.
    std::string endedStatus(const std::string& id) {
        const std::string state = plugin().call("STVN_WaitTransfer", {text(id), number(60)});
        EXPECT_NE(state, "running");
        return plugin().call("STVN_TransferStatus", {text(id)});
    }

    std::string property(const std::string& id, const std::string& name) {
        return plugin().call("STVN_TransferStatus", {text(id), text(name)});
    }

    // Waits until some bytes are confirmed; false when the transfer ended first.
    bool awaitFirstBytes(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + kTransferLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            const FolderSample now = sample(id);
            if (now.state != "running") return false;
            if (now.bytesDone > 0) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    std::map<std::string, int64_t> objectsUnder(const std::string& bucket, const std::string& prefix) {
        std::map<std::string, int64_t> objects;
        s3::ListObjectsV2Request request{bucket, prefix, std::nullopt, std::nullopt, 1000};
        for (int page = 0; page < 100; ++page) {
            const auto listed = directClient().listObjectsV2(request);
            EXPECT_TRUE(listed.ok()) << listed.error.message;
            for (const s3::Object& object : listed.value.objects) objects[object.key] = object.size;
            if (!listed.ok() || !listed.value.isTruncated) break;
            request.continuationToken = listed.value.nextContinuationToken;
        }
        return objects;
    }

    void writeMixedFolder(const fs::path& folder) {
        for (size_t i = 0; i < std::size(kMixed); ++i) {
            fs::create_directories((folder / kMixed[i].path).parent_path());
            test_support::writePatternFile(folder / kMixed[i].path, kMixed[i].size, i);
        }
    }

    static void seedFile(const fs::path& path, int64_t size, uint64_t seed) {
        fs::create_directories(path.parent_path());
        test_support::writePatternFile(path, size, seed);
    }

    void seedObject(const std::string& bucket, const std::string& key, const fs::path& path) {
        const s3::TransferOutcome outcome = s3::uploadFile(directClient(), bucket, key, path.string());
        ASSERT_TRUE(outcome.ok()) << outcome.lastError.message;
    }

    std::string meta(const std::string& bucket, const std::string& key, const std::string& name) {
        return plugin().call("STVN_HeadObject", {text(bucket), text(key), text("meta-" + name)});
    }

    test_support::TempDir m_folder{"stv-folders"};
};

// Every regular file beneath the folder with its size, links and all else left out.
std::map<std::string, int64_t> filesBeneath(const fs::path& folder) {
    std::map<std::string, int64_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[fs::relative(entry.path(), folder).string()] = static_cast<int64_t>(entry.file_size());
        }
    }
    return files;
}

// Both counts only grow, the totals are 0 or the whole, and the last
// sample is the whole, done.
void expectGrowingToTheWhole(const std::vector<FolderSample>& samples, int64_t bytes, int64_t files) {
    ASSERT_FALSE(samples.empty());
    const FolderSample& last = samples.back();
    EXPECT_EQ(last.state, "done");
    EXPECT_EQ(last.bytesDone, bytes);
    EXPECT_EQ(last.bytesTotal, bytes);
    EXPECT_EQ(last.filesDone, files);
    EXPECT_EQ(last.filesTotal, files);
    FolderSample before;
    for (const FolderSample& now : samples) {
        EXPECT_GE(now.bytesDone, before.bytesDone);
        EXPECT_GE(now.filesDone, before.filesDone);
        EXPECT_LE(now.bytesDone, bytes);
        EXPECT_TRUE(now.bytesTotal == 0 || now.bytesTotal == bytes) << now.bytesTotal;
        EXPECT_TRUE(now.filesTotal == 0 || now.filesTotal == files) << now.filesTotal;
        before = now;
    }
}

TEST_F(FolderTransferServer, AMixedFolderGoesUpUnderItsKeysAndComesBackByteForByte) {
    const std::string bucket = newBucket();
    const fs::path source = m_folder / "exports";
    writeMixedFolder(source);
    int64_t bytes = 0;
    std::map<std::string, int64_t> expected;
    for (const MixedFile& file : kMixed) {
        bytes += file.size;
        expected["exports/" + std::string(file.path)] = file.size;
    }
    const std::string up =
        begin("STVN_UploadFolder", bucket, "exports", source, "meta-project=atlas;cachecontrol=no-cache");
    expectGrowingToTheWhole(samplesToTheEnd(up), bytes, std::size(kMixed));
    EXPECT_EQ(objectsUnder(bucket, ""), expected);
    for (const auto& [key, size] : expected) EXPECT_EQ(meta(bucket, key, "project"), "atlas") << key;
    // Each file gets the type of its own name, as an upload of it alone would.
    EXPECT_EQ(plugin().call("STVN_HeadObject", {text(bucket), text("exports/deep/er/still/photo.JPG"),
                                                text("contentType")}),
              "image/jpeg");
    EXPECT_EQ(plugin().call("STVN_HeadObject", {text(bucket), text("exports/sub folder/ünïcödé/日本語 ファイル.csv"),
                                                text("contentType")}),
              "text/csv");

    const fs::path back = m_folder / "back" / "here";
    const std::string down = begin("STVN_DownloadFolder", bucket, "exports/", back);
    expectGrowingToTheWhole(samplesToTheEnd(down), bytes, std::size(kMixed));
    std::map<std::string, int64_t> arrived;
    for (const auto& [key, size] : expected) arrived[key.substr(8)] = size;
    EXPECT_EQ(filesBeneath(back), arrived);  // nothing else, no temporary file
    for (size_t i = 0; i < std::size(kMixed); ++i) {
        EXPECT_TRUE(test_support::matchesPattern(back / kMixed[i].path, kMixed[i].size, i)) << kMixed[i].path;
    }
    EXPECT_EQ(property(down, "failed"), "[]");
    EXPECT_EQ(property(down, "ignored"), "[]");
}

TEST_F(FolderTransferServer, SkipExistingLeavesExactlyTheMatchingFilesOnUploadAndDownload) {
    const std::string bucket = newBucket();
    const fs::path source = m_folder / "source";
    seedFile(source / "same.txt", 5000, 1);
    seedFile(source / "big/same.bin", 12 * kMiB, 2);  // its multipart ETag must be matched
    seedFile(source / "changed.txt", 5000, 3);
    seedFile(source / "resized.txt", 5000, 4);
    ASSERT_EQ(plugin().call("STVN_WaitTransfer",
                            {text(begin("STVN_UploadFolder", bucket, "p", source, "meta-round=1")), number(60)}),
              "done");
    seedFile(source / "changed.txt", 5000, 30);  // the same size, other bytes
    seedFile(source / "resized.txt", 5001, 4);
    const std::string again = begin("STVN_UploadFolder", bucket, "p", source, "meta-round=2;skipexisting=1");
    EXPECT_EQ(stateOf(endedStatus(again)), "done");
    EXPECT_EQ(property(again, "filesSkipped"), "2");
    EXPECT_EQ(property(again, "filesDone"), "4");
    EXPECT_EQ(property(again, "bytesDone"), std::to_string(12 * kMiB + 2 * 5000 + 5001));
    EXPECT_EQ(meta(bucket, "p/same.txt", "round"), "1");
    EXPECT_EQ(meta(bucket, "p/big/same.bin", "round"), "1");
    EXPECT_EQ(meta(bucket, "p/changed.txt", "round"), "2");
    EXPECT_EQ(meta(bucket, "p/resized.txt", "round"), "2");

    const fs::path copy = m_folder / "copy";
    ASSERT_EQ(plugin().call("STVN_WaitTransfer", {text(begin("STVN_DownloadFolder", bucket, "p", copy)), number(60)}),
              "done");
    seedFile(copy / "same.txt", 5000, 99);  // changed here, to be fetched again
    fs::remove(copy / "resized.txt");
    struct stat big {};
    ASSERT_EQ(::stat((copy / "big/same.bin").c_str(), &big), 0);
    const std::string down = begin("STVN_DownloadFolder", bucket, "p", copy, "skipexisting=1");
    EXPECT_EQ(stateOf(endedStatus(down)), "done");
    EXPECT_EQ(property(down, "filesSkipped"), "2");  // big/same.bin and changed.txt
    EXPECT_TRUE(test_support::matchesPattern(copy / "same.txt", 5000, 1));
    EXPECT_TRUE(test_support::matchesPattern(copy / "resized.txt", 5001, 4));
    struct stat bigAfter {};
    ASSERT_EQ(::stat((copy / "big/same.bin").c_str(), &bigAfter), 0);
    EXPECT_EQ(bigAfter.st_ino, big.st_ino);  // a download would have renamed a new file into place
}

// A cancel stops handing out files and stops those in flight as a single
// transfer stops: after it, every object stored is one that was counted
// done and whole, no multipart upload is open, no temporary file is left.
TEST_F(FolderTransferServer, ACancelledUploadLeavesOnlyWholeObjectsAndNoOpenUpload) {
    const std::string bucket = newBucket();
    constexpr int kFiles = 16;
    constexpr int64_t kSize = 6 * kMiB;  // two parts each
    const fs::path source = m_folder / "many";
    for (int i = 0; i < kFiles; ++i) seedFile(source / ("f" + std::to_string(i) + ".bin"), kSize, i);
    const std::string id = begin("STVN_UploadFolder", bucket, "many", source, "parallel=4");
    ASSERT_TRUE(awaitFirstBytes(id));
    EXPECT_EQ(plugin().call("STVN_CancelTransfer", {text(id)}), "0");
    EXPECT_EQ(stateOf(endedStatus(id)), "cancelled");
    const int64_t done = std::stoll(property(id, "filesDone"));
    EXPECT_LT(done, kFiles);
    const auto uploads = directClient().listMultipartUploads(bucket);
    ASSERT_TRUE(uploads.ok()) << uploads.error.message;
    EXPECT_TRUE(uploads.value.empty());
    const auto stored = objectsUnder(bucket, "many/");
    EXPECT_EQ(static_cast<int64_t>(stored.size()), done);
    for (const auto& [key, size] : stored) EXPECT_EQ(size, kSize) << key;
    EXPECT_EQ(filesBeneath(source).size(), static_cast<size_t>(kFiles));  // the local files stay
}

TEST_F(FolderTransferServer, ACancelledDownloadLeavesOnlyWholeFilesAndNoTemporaryFile) {
    const std::string bucket = newBucket();
    constexpr int kFiles = 16;
    constexpr int64_t kSize = 6 * kMiB;
    for (int i = 0; i < kFiles; ++i) {
        seedFile(m_folder / "seed.bin", kSize, i);
        seedObject(bucket, "many/f" + std::to_string(i) + ".bin", m_folder / "seed.bin");
    }
    const fs::path destination = m_folder / "down";
    const std::string id = begin("STVN_DownloadFolder", bucket, "many", destination, "parallel=4");
    ASSERT_TRUE(awaitFirstBytes(id));
    EXPECT_EQ(plugin().call("STVN_CancelTransfer", {text(id)}), "0");
    EXPECT_EQ(stateOf(endedStatus(id)), "cancelled");
    const int64_t done = std::stoll(property(id, "filesDone"));
    EXPECT_LT(done, kFiles);
    size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        ++entries;
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".stvn-"), std::string::npos) << "left: " << name;
        EXPECT_TRUE(test_support::matchesPattern(entry.path(), kSize, std::stoull(name.substr(1))));
    }
    EXPECT_EQ(static_cast<int64_t>(entries), done);
}

// One file at a time, so that the failed list comes in the listing's order
// (by the keys' bytes): the keys refused at the listing first, then those
// that fail as they are written.
TEST_F(FolderTransferServer, ADownloadListsEachKeyItCannotWriteAndWritesTheOthers) {
    const std::string bucket = newBucket();
    const std::vector<std::string> keys = {"p/good.txt", "p/sub/also.txt", "p/taken", "p/away/planted.txt",
                                           "p/a/../../escaped.txt", "p//etc/abs.txt", "p/./dot.txt", "p/marker/"};
    for (const std::string& key : keys) putObject(bucket, key, key.ends_with('/') ? "" : "body of " + key);
    std::set<std::string> listed;
    for (const auto& [key, size] : objectsUnder(bucket, "")) listed.insert(key);
    ASSERT_EQ(listed, std::set<std::string>(keys.begin(), keys.end()));  // stored as they are, ".." and all
    const fs::path destination = m_folder / "in" / "down";
    fs::create_directories(destination / "taken");
    test_support::writeFile(destination / "taken" / "kept.txt", "kept");
    fs::create_directories(m_folder / "elsewhere");
    fs::create_symlink(m_folder / "elsewhere", destination / "away");

    const std::string id = begin("STVN_DownloadFolder", bucket, "p", destination, "parallel=1");
    const std::string json = endedStatus(id);
    EXPECT_EQ(stateOf(json), "failed");
    EXPECT_NE(json.find(R"("message":"Not every file was transferred: 5 failed (see failed).","code":"-400",)"
                        R"("source":"DownloadFolder"})"),
              std::string::npos)
        << json;
    EXPECT_EQ(property(id, "failed"),
              R"([{"key":"p/./dot.txt","message":"The key holds a \".\" or \"..\" name, which would write elsewhere )"
              R"(than its names say.","code":"-4"},)"
              R"({"key":"p//etc/abs.txt","message":"The key names an absolute path (a \"/\" after the prefix).",)"
              R"("code":"-4"},)"
              R"({"key":"p/a/../../escaped.txt","message":"The key holds a \".\" or \"..\" name, which would write )"
              R"(elsewhere than its names say.","code":"-4"},)"
              R"({"key":"p/away/planted.txt","message":"away is a symbolic link, which is not followed.",)"
              R"("code":"-400"},)"
              R"({"key":"p/taken","message":"Failed to replace the file at the destination location: Is a )"
              R"(directory","code":"-400"}])");
    EXPECT_EQ(property(id, "ignored"), R"([{"key":"p/marker/","reason":"A folder marker (a key ending in \"/\"), )"
                                       R"(not a file."}])");
    EXPECT_EQ(property(id, "filesDone"), "2");
    EXPECT_EQ(property(id, "filesTotal"), "7");
    EXPECT_EQ(filesBeneath(destination), (std::map<std::string, int64_t>{
                                             {"good.txt", 18}, {"sub/also.txt", 22}, {"taken/kept.txt", 4}}));
    EXPECT_TRUE(fs::is_empty(m_folder / "elsewhere"));
    EXPECT_EQ(filesBeneath(m_folder / "in").size(), 3u);  // nothing beside the folder either
    EXPECT_FALSE(fs::exists(m_folder / "escaped.txt"));
}

TEST_F(FolderTransferServer, AnUploadSendsNothingALinkPointsAtAndNamesTheLinks) {
    const std::string bucket = newBucket();
    const fs::path source = m_folder / "source";
    seedFile(source / "real.txt", 10, 1);
    seedFile(m_folder / "outside" / "secret.txt", 10, 2);
    fs::create_symlink(m_folder / "outside" / "secret.txt", source / "secret.txt");
    fs::create_directories(source / "sub");
    fs::create_symlink(m_folder / "outside", source / "sub" / "outside");
    const std::string id = begin("STVN_UploadFolder", bucket, "", source);
    EXPECT_EQ(stateOf(endedStatus(id)), "done");
    EXPECT_EQ(objectsUnder(bucket, ""), (std::map<std::string, int64_t>{{"real.txt", 10}}));
    EXPECT_EQ(property(id, "ignored"),
              R"([{"key":"secret.txt","reason":"A symbolic link, which is not followed."},)"
              R"({"key":"sub/outside","reason":"A symbolic link, which is not followed."}])");
    EXPECT_EQ(property(id, "filesTotal"), "1");
}

}  // namespace
}  // namespace storage_test
