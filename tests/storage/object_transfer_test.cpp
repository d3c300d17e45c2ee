// Download and upload through the loaded plug-in, against the local S3 server.
#include "plugin_harness.h"
#include "tests/support/pattern_file.h"
#include "tests/support/s3_test_server.h"
#include "tests/support/temp_dir.h"

#include <curl/curl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storage_test::LastError;
using storage_test::StoragePlugin;
using storage_test::text;
using storage_test::Value;
using test_support::matchesPattern;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;
using test_support::writePatternFile;

namespace {

// The tests compare the recorded message as a whole, so this text must match the plug-in's letter
// for letter.
constexpr const char* kFolderMessage =
    "Failed to create the folder at the destination location. Please check the file path and try "
    "again.";
constexpr std::uint64_t kMiB = 1024 * 1024;

// `status` stays 0 when the transfer itself fails, so a test that expects 200 fails then as well.
// `body` can still hold the bytes that arrived before the failure.
struct Fetched {
    long status = 0;
    std::string contentType;
    std::string body;
};

// The write callback for curl. The data has no terminating NUL, so its length is passed on, and
// any return value other than the number of bytes received would make curl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Reads a link with a client of its own, so uploads are checked apart from our download.
Fetched fetch(const std::string& url) {
    Fetched fetched;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    // curl keeps this pointer and hands it to appendBody during the transfer, so `fetched` must
    // outlive curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    // curl_easy_setopt is variadic and reads this option as a long, hence the L. The limit keeps a
    // server that stops answering from hanging the test for more than a minute.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // An HTTP error such as 404 still counts as CURLE_OK here, because curl is not told to fail on
    // it; its status therefore reaches the caller.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
        // The string belongs to the curl handle, so it is copied before the cleanup. It is null
        // when the response has no Content-Type.
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (type) fetched.contentType = type;
    }
    curl_easy_cleanup(curl);
    return fetched;
}

// Directory iteration has no defined order, so the names are sorted to make them comparable.
// Subfolders are listed but not entered, and any extra file, such as a partial download, shows up
// as an extra name.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own bucket and folder; the working directory, which a
// download moves, is put back afterwards.
class ObjectTransferTest : public test_support::S3ServerTest {
protected:
    void SetUp() override {
        S3ServerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked again here. Leaving now keeps m_bucket empty, which tells TearDown that there is
        // nothing to undo.
        if (IsSkipped() || HasFatalFailure()) return;
        m_cwd = fs::current_path();
        authenticate();
        m_bucket = test_support::uniqueBucketName("transfer");
        ASSERT_EQ(call("STVN_CreateBucket", {text(m_bucket)}), "0") << lastError();
    }
    void TearDown() override {
        if (m_bucket.empty()) return;
        // current_path gave an absolute path in SetUp, so it leads back from wherever a test has
        // moved the process.
        fs::current_path(m_cwd);
        // Credentials are set again so that the cleanup does not depend on the session a test
        // leaves behind.
        authenticate();
        // S3 refuses to delete a bucket that still holds objects, so they go first. The results
        // are ignored because m_keys also lists keys whose upload was meant to fail and which may
        // not exist.
        for (const std::string& key : m_keys) call("STVN_DeleteObject", {text(m_bucket), text(key)});
        EXPECT_EQ(call("STVN_DeleteBucket", {text(m_bucket)}), "0") << lastError();
    }

    // Returns void because ASSERT_EQ leaves the function with a plain return.
    void authenticate() {
        ASSERT_EQ(call("STVN_UseCredentials", {text("s3"), text(server().accessKey),
                                               text(server().secretKey),
                                               text(server().credentialsOptions())}),
                  "0")
            << lastError();
    }
    // Results come back as text: "0" for success of a command, the value itself for a query, and
    // "!!ERROR!!" for a failure whose details lastError holds.
    static std::string call(const std::string& name, const std::vector<Value>& parameters) {
        return StoragePlugin::instance().call(name, parameters);
    }
    // Read this before the next plug-in call: a successful one sets it to "Success", "0",
    // "Initialization".
    static LastError lastError() { return StoragePlugin::instance().lastError(); }

    std::string post(const std::string& key, const fs::path& file, const std::vector<Value>& more = {}) {
        // The key is noted before the call, since an upload can store its object and still report
        // an error, as when the local file cannot be deleted afterwards. TearDown then removes
        // that object too.
        m_keys.push_back(key);
        std::vector<Value> parameters{text(m_bucket), text(key), text(file.string())};
        // `more` carries the optional parameters after the path; left empty, the call has three
        // parameters instead of a blank fourth.
        parameters.insert(parameters.end(), more.begin(), more.end());
        return call("STVN_PostObject", parameters);
    }
    // Puts an object of `size` pattern bytes under `key`.
    void putPattern(const std::string& key, std::uint64_t size) {
        // post adds a key on each call, so the names count up: source-0, then source-1. Sources
        // have a folder of their own so that listings of m_files show just what the test and its
        // downloads put there.
        const fs::path source = m_sources / ("source-" + std::to_string(m_keys.size()));
        writePatternFile(source, size);
        ASSERT_EQ(post(key, source), "0") << lastError();
    }
    std::string get(const std::string& key, const std::string& path) {
        return call("STVN_GetObject", {text(m_bucket), text(key), text(path)});
    }
    Fetched fetchObject(const std::string& key) {
        // The link carries its own signature, so the separate client needs no credentials.
        const std::string url = call("STVN_GetPresignedURL", {text(m_bucket), text(key)});
        // EXPECT is used because a function that returns a value cannot contain ASSERT. After a
        // failure the fetch goes on with "!!ERROR!!" as its address and leaves the status at 0.
        EXPECT_NE(url, "!!ERROR!!") << lastError();
        return fetch(url);
    }
    // The text depends on the server: Moto's expected message is a sentence, while for the other
    // flavor it is the error code with the HTTP status. Code and source are the same for both.
    LastError serviceNoSuchKey() const {
        const bool moto = server().flavor == test_support::S3Flavor::Moto;
        return {moto ? "The specified key does not exist." : "NoSuchKey (HTTP 404)", "-400",
                "GetObject"};
    }

    fs::path m_cwd;
    std::string m_bucket;
    std::vector<std::string> m_keys;
    TempDir m_files{"stv-transfer"};
    TempDir m_sources{"stv-sources"};
};


// The session, not the host's process, moves into the folder of the download.
TEST_F(ObjectTransferTest, DownloadCreatesFoldersWritesObjectAndEntersFolder) {
    putPattern("docs/report.bin", 300 * 1024);
    // None of the folders a, b and c exists yet, so the download has to create all three levels.
    const fs::path destination = m_files / "a" / "b" / "c" / "report.bin";
    ASSERT_EQ(get("docs/report.bin", destination.string()), "0") << lastError();
    EXPECT_TRUE(matchesPattern(destination, 300 * 1024));
    // report.bin being alone in its folder also shows that no temporary file was left beside it.
    EXPECT_EQ(namesIn(destination.parent_path()), std::vector<std::string>{"report.bin"});
    EXPECT_EQ(fs::current_path(), m_cwd);
    EXPECT_EQ(lastError(), (LastError{"Success", "0", "Initialization"}));
    // The bare name is found through the session's folder, a/b/c, while the process itself is
    // still in m_cwd.
    ASSERT_EQ(post("again.bin", "report.bin"), "0") << lastError();
    EXPECT_EQ(fetchObject("again.bin").body.size(), 300u * 1024);
}

TEST_F(ObjectTransferTest, DownloadReplacesExistingFileWhole) {
    putPattern("small.bin", 1000);
    const fs::path destination = m_files / "small.bin";
    // The old file is longer on purpose: writing 1000 bytes over 5000 without truncating would
    // leave 4000 x's at the end.
    writeFile(destination, std::string(5000, 'x'));
    ASSERT_EQ(get("small.bin", destination.string()), "0") << lastError();
    EXPECT_TRUE(matchesPattern(destination, 1000));
}

TEST_F(ObjectTransferTest, EmptyObjectGivesEmptyFile) {
    // An empty object delivers no bytes, so a download that made its file on the first byte
    // received would leave none behind.
    putPattern("empty", 0);
    const fs::path destination = m_files / "out" / "empty.txt";
    ASSERT_EQ(get("empty", destination.string()), "0") << lastError();
    ASSERT_TRUE(fs::exists(destination));
    EXPECT_EQ(fs::file_size(destination), 0u);
}

TEST_F(ObjectTransferTest, MissingKeyReportsServiceAndTouchesNothing) {
    const fs::path existing = m_files / "keep.txt";
    writeFile(existing, "precious");
    EXPECT_EQ(get("no-such-key", existing.string()), "!!ERROR!!");
    EXPECT_EQ(lastError(), serviceNoSuchKey());
    // The folder "new" must not appear either: the listing below holds keep.txt alone, so a
    // missing key is reported without creating any folders.
    EXPECT_EQ(get("no-such-key", (m_files / "new" / "x.bin").string()), "!!ERROR!!");
    EXPECT_EQ(lastError(), serviceNoSuchKey());
    EXPECT_EQ(readFile(existing), "precious");
    EXPECT_EQ(namesIn(m_files.path()), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(fs::current_path(), m_cwd);
}

TEST_F(ObjectTransferTest, PathWithoutFolderFailsAfterTheRequest) {
    putPattern("a.pdf", 10);
    // Unique names, so that no earlier run or other test can have left them at "/".
    const std::string name = m_bucket + ".pdf";
    // A bare name and a name directly under the root are both refused as having no folder. The
    // missing key on the same path reports the service's error instead, which shows that the
    // request is made before the path is judged.
    for (const std::string& path : {name, "/" + name}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get("a.pdf", path), "!!ERROR!!");
        EXPECT_EQ(lastError(), (LastError{kFolderMessage, "-400", "GetObject"}));
        EXPECT_EQ(get("missing.pdf", path), "!!ERROR!!");
        EXPECT_EQ(lastError(), serviceNoSuchKey());
        EXPECT_FALSE(fs::exists("/" + name));
    }
}

TEST_F(ObjectTransferTest, FolderThatTakesNoFilesFailsClearly) {
    putPattern("a.bin", 10);
    // /proc refuses new files even to root; a chmod would not.
    EXPECT_EQ(get("a.bin", "/proc/" + m_bucket + ".bin"), "!!ERROR!!");
    const LastError error = lastError();
    // Just the start is compared, since the rest is the system's own reason and can differ between
    // systems.
    EXPECT_TRUE(error.message.starts_with("Failed to create the file at the destination location: "))
        << error;
    EXPECT_EQ(error.code, "-400");
    EXPECT_EQ(error.source, "GetObject");
}

TEST_F(ObjectTransferTest, PathNamingAFolderFailsAndKeepsIt) {
    putPattern("a.bin", 10);
    fs::create_directories(m_files / "folder");
    writeFile(m_files / "folder" / "inside.txt", "kept");
    EXPECT_EQ(get("a.bin", (m_files / "folder").string()), "!!ERROR!!");
    // The failure comes from the step that puts the file in its place, where the system will not
    // replace a folder with a file. The listing below shows that nothing was left beside the
    // folder.
    EXPECT_EQ(lastError().message, "Failed to replace the file at the destination location: Is a directory");
    EXPECT_EQ(readFile(m_files / "folder" / "inside.txt"), "kept");
    EXPECT_EQ(namesIn(m_files.path()), std::vector<std::string>{"folder"});
}

// A file-size limit makes the disk refuse bytes the way a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process on a write past the limit. Ignored, it lets the
        // write fail with EFBIG, which the plug-in can report. It is set before the limit so that
        // no write can meet the limit with the default action.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Lowering just the soft limit lets a process without privileges raise it again in the
        // destructor; a lowered hard limit could not be undone.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in reverse: the limit goes first, while the signal is still ignored, then the old
    // handler returns.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while another guard
    // still needs its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(ObjectTransferTest, DiskRefusingBytesFailsAndLeavesExistingFileAlone) {
    // This has to come before the limit, because it writes a 20 MiB source file itself.
    putPattern("large.bin", 20 * kMiB);
    const fs::path destination = m_files / "large.bin";
    writeFile(destination, "the old file");
    {
        // The limit applies to the whole process, so the scope holds nothing but the download,
        // which fails once it writes past 1 MiB.
        FileSizeLimit limit(kMiB);
        EXPECT_EQ(get("large.bin", destination.string()), "!!ERROR!!");
    }
    EXPECT_EQ(lastError(),
              (LastError{"The file could not be written: File too large", "-400", "GetObject"}));
    // The old content survives and no other file remains, so the new bytes never go into the
    // existing file and the partial ones are removed.
    EXPECT_EQ(readFile(destination), "the old file");
    EXPECT_EQ(namesIn(m_files.path()), std::vector<std::string>{"large.bin"});
}


// The object is stored with the type of the file's extension, so a browser shows it.
TEST_F(ObjectTransferTest, SinglePartUploadArrivesWholeWithTheFilesTypeAndKeepsFile) {
    // The object's key ends in .bin and the file in .PDF, so the expected type can come only from
    // the file's name, matched in any case.
    const fs::path file = m_files / "one.PDF";
    writePatternFile(file, kMiB, 7);
    ASSERT_EQ(post("one.bin", file), "0") << lastError();
    const Fetched fetched = fetchObject("one.bin");
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.contentType, "application/pdf");
    const fs::path copy = m_files / "copy.bin";
    writeFile(copy, fetched.body);
    EXPECT_TRUE(matchesPattern(copy, kMiB, 7));
    EXPECT_TRUE(matchesPattern(file, kMiB, 7));
}

TEST_F(ObjectTransferTest, MultipartUploadArrivesByteForByte) {
    // Four parts of the 5 MiB part size, the last one short.
    const std::uint64_t size = 15 * 5 * kMiB / 4 + 12345;
    const fs::path file = m_files / "big.mov";
    // 15 * 5 MiB / 4 is 19,660,800 bytes, and 12,345 more make 19,673,145. Three parts of
    // 5,242,880 bytes take 15,728,640 of them, which leaves 3,944,505 for the fourth.
    writePatternFile(file, size, 3);
    ASSERT_EQ(post("big.bin", file), "0") << lastError();
    const Fetched fetched = fetchObject("big.bin");
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.contentType, "video/quicktime");
    const fs::path copy = m_files / "copy.bin";
    writeFile(copy, fetched.body);
    EXPECT_TRUE(matchesPattern(copy, size, 3));
    // Downloaded again in ranged pieces written side by side into one file.
    ASSERT_EQ(get("big.bin", (m_files / "back.bin").string()), "0") << lastError();
    EXPECT_TRUE(matchesPattern(m_files / "back.bin", size, 3));
    // The property call below reads from the listing made here, so the two must stay in this
    // order; index 0 is its first entry.
    ASSERT_EQ(call("STVN_GetBucket", {text(m_bucket), text("big.bin")}), "0") << lastError();
    const std::string etag = call("STVN_GetBucketProperty", {text("etag"), storage_test::number(0)});
    // S3 ends the ETag of a multipart object with a dash and the number of parts. The closing
    // quote belongs to the value, so -4" proves that the upload was really split in four.
    EXPECT_TRUE(etag.ends_with("-4\"")) << etag;
}

// `flag` is a list so that an empty one leaves the parameter out altogether, which is a different
// case from passing empty text.
struct DeleteCase {
    const char* name;
    std::vector<Value> flag;
    bool kept;
};

void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

// ObjectTransferTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DeleteAfterPost : public ObjectTransferTest,
                        public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteAfterPost, DeletesLocalFileOnlyWhenAsked) {
    const fs::path file = m_files / "post.bin";
    writePatternFile(file, 2048);
    ASSERT_EQ(post("post.bin", file, GetParam().flag), "0") << lastError();
    EXPECT_EQ(fs::exists(file), GetParam().kept);
    // The object must be complete in each case, whether the local file was deleted or kept.
    EXPECT_EQ(fetchObject("post.bin").body.size(), 2048u);
}

// The text true and the number 1 delete the file; a missing, false or empty flag keeps it.
INSTANTIATE_TEST_SUITE_P(
    Upload, DeleteAfterPost,
    testing::Values(DeleteCase{"Absent", {}, true}, DeleteCase{"False", {text("false")}, true},
                    DeleteCase{"Empty", {text("")}, true}, DeleteCase{"True", {text("true")}, false},
                    DeleteCase{"One", {storage_test::number(1)}, false}),
    [](const testing::TestParamInfo<DeleteCase>& param) { return std::string(param.param.name); });

TEST_F(ObjectTransferTest, FailedUploadKeepsFileEvenWhenDeletionWasAsked) {
    const fs::path file = m_files / "keep.bin";
    writePatternFile(file, 4096);
    // Built from this test's unique bucket name, so no bucket of another test can match it. The
    // call bypasses post, which would send the file to m_bucket.
    const std::string missingBucket = m_bucket + "-missing";
    EXPECT_EQ(call("STVN_PostObject", {text(missingBucket), text("k"), text(file.string()), text("true")}),
              "!!ERROR!!");
    const LastError error = lastError();
    EXPECT_EQ(error.code, "-400");
    EXPECT_EQ(error.source, "PostObject");
    // The wording is left to the server, so the message only has to be there.
    EXPECT_FALSE(error.message.empty());
    EXPECT_TRUE(matchesPattern(file, 4096));
}

TEST_F(ObjectTransferTest, StoredObjectWhoseFileCannotBeDeletedReportsSystemError) {
    // Files under /proc can be read but never deleted, whoever we run as.
    EXPECT_EQ(post("version", "/proc/version", {text("true")}), "!!ERROR!!");
    // A failed deletion is reported as a system error: the code is the errno value, 1 for EPERM,
    // and the source is "ERROR", not "PostObject". The fetch below proves that the object was
    // stored before the deletion was tried.
    EXPECT_EQ(lastError(), (LastError{"Operation not permitted", "1", "ERROR"}));
    EXPECT_EQ(fetchObject("version").status, 200);
}

TEST_F(ObjectTransferTest, RelativePathIsFoundFromRootWhenNotUnderWorkingFolder) {
    // canonical gives an absolute path without symbolic links. Dropping its leading slash below
    // turns a path like /tmp/x/rel.bin into tmp/x/rel.bin, which leads to the file only when taken
    // from the root.
    const fs::path file = fs::canonical(m_files.path()) / "rel.bin";
    writePatternFile(file, 777);
    TempDir elsewhere("stv-cwd");
    // The process moves to a folder without such a path, so the working folder cannot supply the
    // file. TearDown moves it back.
    fs::current_path(elsewhere.path());
    const std::string relative = file.string().substr(1);
    ASSERT_EQ(post("rel.bin", relative), "0") << lastError();
    EXPECT_EQ(fetchObject("rel.bin").body.size(), 777u);
}

TEST_F(ObjectTransferTest, HomePathsNameTheHomeFolderBothWays) {
    const fs::path home = StoragePlugin::instance().home();
    // The bucket name is unique, so the folder cannot clash with something already in the home
    // folder.
    const std::string folder = "stv-" + m_bucket;
    fs::create_directories(home / folder);
    writePatternFile(home / folder / "up.bin", 4321, 5);
    ASSERT_EQ(post("home.bin", "~/" + folder + "/up.bin"), "0") << lastError();
    ASSERT_EQ(get("home.bin", "~/" + folder + "/down/back.bin"), "0") << lastError();
    EXPECT_TRUE(matchesPattern(home / folder / "down" / "back.bin", 4321, 5));
    // The folder lies outside m_files, so the test removes it itself.
    fs::remove_all(home / folder);
}

// Paths as FileMaker scripts give them (Get ( TemporaryPath ) and the like)
// go through the host's conversion both ways.
TEST_F(ObjectTransferTest, FileMakerPathsWorkForUploadAndDownload) {
    // The blanks in both paths have to survive the conversion unchanged; an escaped or cut path
    // would miss the file.
    const fs::path up = m_files / "fm up file.bin";
    writePatternFile(up, 70000, 3);
    ASSERT_EQ(post("fm.bin", "filelinux:" + up.string()), "0") << lastError();
    const fs::path down = m_files / "fm down" / "back.bin";
    ASSERT_EQ(get("fm.bin", "file:" + down.string()), "0") << lastError();
    EXPECT_TRUE(matchesPattern(down, 70000, 3));
    // A Windows path names no file on this host, and it is refused with -4, the code that a
    // missing file gets too.
    EXPECT_EQ(post("never.bin", "filewin:/C:/a.bin"), "!!ERROR!!");
    EXPECT_EQ(lastError().code, "-4");
    EXPECT_EQ(lastError().source, "PostObject");
}

// A relative path is taken from the folder of the session's last download.
TEST_F(ObjectTransferTest, RelativePathUnderTheSessionsFolderWins) {
    putPattern("marker", 10);
    // This download is here for its side effect: it makes m_files the session's folder, where the
    // bare name here.bin is then found.
    ASSERT_EQ(get("marker", (m_files / "marker").string()), "0") << lastError();
    writePatternFile(m_files / "here.bin", 100);
    ASSERT_EQ(post("here.bin", "here.bin"), "0") << lastError();
    EXPECT_EQ(fetchObject("here.bin").body.size(), 100u);
}

struct NoFileCase {
    const char* name;
    std::string path;  // under the test's folder unless absolute
    const char* message;
};

void PrintTo(const NoFileCase& c, std::ostream* out) { *out << c.name; }

class NoFileToUpload : public ObjectTransferTest,
                       public testing::WithParamInterface<NoFileCase> {};

// Nothing is sent: a folder or a device would upload nothing the caller meant.
TEST_P(NoFileToUpload, SaysWhatIsThere) {
    fs::create_directories(m_files / "folder");
    // Joining a path with an absolute one yields the absolute one, so the Device row reaches
    // /dev/null and the others stay under m_files.
    EXPECT_EQ(post("never", m_files / GetParam().path), "!!ERROR!!");
    EXPECT_EQ(lastError(), (LastError{GetParam().message, "-4", "PostObject"}));
    // Listing the bucket afterwards checks the server's side: a count of 0 shows that no object
    // was stored despite the error.
    ASSERT_EQ(call("STVN_GetBucket", {text(m_bucket)}), "0") << lastError();
    EXPECT_EQ(call("STVN_GetBucketProperty", {text("count"), storage_test::number(0)}), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Upload, NoFileToUpload,
    testing::Values(NoFileCase{"Missing", "missing.bin", "No file exists at this location."},
                    NoFileCase{"Folder", "folder", "The path names a folder, not a file."},
                    NoFileCase{"Device", "/dev/null", "The path does not name a regular file."}),
    [](const testing::TestParamInfo<NoFileCase>& param) { return std::string(param.param.name); });


// `expected` is compared whole, so a row fixes the message, the code and the function named as the
// source.
struct CheckCase {
    const char* name;
    const char* function;
    std::vector<Value> parameters;
    LastError expected;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class TransferChecks : public ObjectTransferTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(TransferChecks, RecordsFirstFailingCheck) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(call(GetParam().function, GetParam().parameters), "!!ERROR!!");
    EXPECT_EQ(lastError(), GetParam().expected);
    // A call that fails its checks must not move the process either.
    EXPECT_EQ(fs::current_path(), cwd);
}

// The rows fill in one parameter at a time, which fixes the order of the checks: bucket, then key,
// then path. With all three blank, the bucket is the one reported. The last row also asks for
// deletion, and the blank path is still what gets recorded.
INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferChecks,
    testing::Values(
        CheckCase{"GetBlankBucket", "STVN_GetObject", {text(""), text(""), text("")},
                  {"Bucket ID is blank or invalid.", "-4", "GetObject"}},
        CheckCase{"GetBlankKey", "STVN_GetObject", {text("b"), text(""), text("")},
                  {"Object ID is blank or invalid.", "-4", "GetObject"}},
        CheckCase{"GetBlankPath", "STVN_GetObject", {text("b"), text("k"), text("")},
                  {"No file path specified.", "-4", "GetObject"}},
        CheckCase{"PostBlankBucket", "STVN_PostObject", {text(""), text(""), text("")},
                  {"Bucket ID is blank or invalid.", "-4", "PostObject"}},
        CheckCase{"PostBlankKey", "STVN_PostObject", {text("b"), text(""), text("")},
                  {"Object ID is blank or invalid.", "-4", "PostObject"}},
        CheckCase{"PostBlankPath", "STVN_PostObject", {text("b"), text("k"), text(""), text("true")},
                  {"No file path specified.", "-4", "PostObject"}}),
    [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

// Does not use ObjectTransferTest, whose SetUp would authenticate the session and so remove the
// very state tested here.
class Unauthenticated : public testing::TestWithParam<const char*> {};

TEST_P(Unauthenticated, ComesBeforeEveryOtherCheck) {
    // The plug-in instance is shared by the tests of this program, so credentials from an earlier
    // one could still be set; the restart drops them.
    StoragePlugin::instance().restart();
    EXPECT_EQ(StoragePlugin::instance().call(GetParam(), {Value(text("")), text(""), text("")}),
              "!!ERROR!!");
    // Skips the five characters of "STVN_": STVN_GetObject is recorded as GetObject.
    const std::string source = std::string(GetParam()).substr(5);
    // The blank parameters alone would give the bucket message with -4, so getting this one with
    // -400 proves that authentication is checked first.
    EXPECT_EQ(StoragePlugin::instance().lastError(),
              (LastError{"System not authenticated.", "-400", source}));
}

INSTANTIATE_TEST_SUITE_P(Transfers, Unauthenticated,
                         testing::Values("STVN_GetObject", "STVN_PostObject"));

}  // namespace
