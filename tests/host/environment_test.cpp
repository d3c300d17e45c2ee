// The environment's Get functions and FileMaker path conversion.
#include "host_fixture.h"
#include "text_helpers.h"

#include "fmx/handles.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Folders of its own for each test; the default ones come back afterwards.
class EnvironmentTest : public HostTest {
protected:
    fs::path root;
    void SetUp() override {
        HostTest::SetUp();
        root = fs::temp_directory_path() / ("environment-test-" + std::to_string(getpid()));
        fmx::host::setTemporaryRoot((root / "temp").string());
        fmx::host::setDocumentsFolder((root / "docs").string());
    }
    void TearDown() override {
        fmx::host::setTemporaryRoot("");
        fmx::host::setDocumentsFolder("");
        fs::remove_all(root);
        HostTest::TearDown();
    }
    std::string documents() const { return (root / "docs").string() + "/"; }
};

struct Evaluated {
    fmx::errcode code;
    std::string text;
};

Evaluated evaluate(int16_t which, uint64_t session) {
    fmx::host::Environment environment(session);
    fmx::host::Result result;
    fmx::ErrorBlock err;
    fmx::errcode code = FM_ExprEnv_EvaluateGetFunction(environment.env(), which, result.data(), err);
    EXPECT_EQ(err.code, fmx::kNoError);
    return {code, result.hasText() ? result.utf8() : "(no text)"};
}

TEST_F(EnvironmentTest, PathsAreTheFoldersEachMadeWithATrailingSlash) {
    Evaluated temporary = evaluate(fmx::kGetTemporaryPath, 7);
    EXPECT_EQ(temporary.code, fmx::host::kErrorNone);
    EXPECT_EQ(temporary.text, (root / "temp" / "S7").string() + "/");
    EXPECT_TRUE(fs::is_directory(temporary.text));
    EXPECT_EQ(evaluate(fmx::kGetTemporaryPath, 8).text, (root / "temp" / "S8").string() + "/");
    Evaluated docs = evaluate(fmx::kGetDocumentsPath, 7);
    EXPECT_EQ(docs.code, fmx::host::kErrorNone);
    EXPECT_EQ(docs.text, documents());
    EXPECT_TRUE(fs::is_directory(docs.text));
}

TEST_F(HostTest, DefaultFoldersLieInOneFolderOfTheProcess) {
    std::string temporary = fmx::host::temporaryFolder(0);
    std::string docs = fmx::host::documentsFolder();
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/fmhost-";
    EXPECT_EQ(temporary.rfind(base, 0), 0u) << temporary;
    std::string own = temporary.substr(0, temporary.find('/', base.size()));
    EXPECT_EQ(temporary, own + "/Temporary/S0/");
    EXPECT_EQ(docs, own + "/Documents/");
    EXPECT_TRUE(fs::is_directory(temporary));
}

TEST_F(EnvironmentTest, UnknownGetFunctionIsRefusedAndTheResultLeft) {
    Evaluated unknown = evaluate(1000, 0);
    EXPECT_EQ(unknown.code, fmx::host::kErrorUnknown);
    EXPECT_EQ(unknown.text, "(no text)");
}

// A registered function that answers its first parameter as text and the
// second as its error result.
fmx::errcode answerWith(int16_t, const fmx::ExprEnv&, const fmx::DataVect& parameters, fmx::Data& result) {
    fmx::ErrorBlock err;
    fmx::LocaleUniquePtr locale;
    FM_Data_SetAsText(result, FM_DataVect_AtAsText(parameters, 0, err), *locale, fmx::kDataTypeText, err);
    return static_cast<fmx::errcode>(FM_FixPt_AsLong(FM_DataVect_AtAsNumber(parameters, 1, err), err));
}

TEST_F(EnvironmentTest, LastExternalErrorDetailIsTheResultOfTheLastDetailedError) {
    fmx::host::Registration entry;
    entry.function = answerWith;
    using fmx::host::callRegistered;
    callRegistered(entry, {u"bucket missing", 1553.0}, 3);
    callRegistered(entry, {u"other session", 1559.0}, 4);
    EXPECT_EQ(evaluate(fmx::kGetLastExternalErrorDetail, 3).text, "bucket missing");
    EXPECT_EQ(evaluate(fmx::kGetLastExternalErrorDetail, 4).text, "other session");
    callRegistered(entry, {u"not kept", 1551.0}, 3);
    EXPECT_EQ(evaluate(fmx::kGetLastExternalErrorDetail, 3).text, "");
    callRegistered(entry, {u"kept", 1552.0}, 3);
    callRegistered(entry, {u"0", 0.0}, 3);
    EXPECT_EQ(evaluate(fmx::kGetLastExternalErrorDetail, 3).text, "");
    EXPECT_EQ(fmx::host::lastExternalErrorDetail(4), u"other session");
}

struct PathCase {
    const char* name;
    std::string fileMakerPath;
    fmx::errcode code;
    std::string posix;  // "DOCS/" stands for the documents folder
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathRule : public EnvironmentTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathRule, ConvertsToPosixOrRefusesAndLeavesTheOutput) {
    const PathCase& c = GetParam();
    fmx::host::Environment environment;
    fmx::TextUniquePtr out = hostText("untouched");
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_ExprEnv_EvaluateConvertFromFileMakerPath(environment.env(), *hostText(c.fileMakerPath),
                                                          fmx::kPathFormatPosix, *out, err),
              c.code);
    EXPECT_EQ(err.code, fmx::kNoError);
    std::string expected = c.posix;
    if (expected.rfind("DOCS/", 0) == 0) expected = documents() + expected.substr(5);
    EXPECT_EQ(utf8Of(*out), c.code == fmx::host::kErrorNone ? expected : "untouched");
}

using fmx::host::kErrorInvalid;
using fmx::host::kErrorNone;
using fmx::host::kErrorUnavailable;

INSTANTIATE_TEST_SUITE_P(
    Rules, PathRule,
    ::testing::Values(
        PathCase{"FileLinuxAbsolute", "filelinux:/tmp/a b/c.pdf", kErrorNone, "/tmp/a b/c.pdf"},
        PathCase{"FileAbsolute", "file:/var/data/x.txt", kErrorNone, "/var/data/x.txt"},
        PathCase{"FileRelativeToDocuments", "file:sub/x.txt", kErrorNone, "DOCS/sub/x.txt"},
        PathCase{"FileLinuxRelative", "filelinux:x.txt", kErrorNone, "DOCS/x.txt"},
        PathCase{"PrefixInAnyCase", "FileLinux:/x", kErrorNone, "/x"},
        PathCase{"ImagePrefix", "image:/pictures/a.png", kErrorNone, "/pictures/a.png"},
        PathCase{"MoviePlatformPrefix", "movielinux:/films/a.mp4", kErrorNone, "/films/a.mp4"},
        PathCase{"MacPrefixReadsLikeFile", "filemac:/Users/x.txt", kErrorNone, "/Users/x.txt"},
        PathCase{"WinPrefixRelativeReadsLikeFile", "filewin:../x.txt", kErrorNone, "DOCS/../x.txt"},
        PathCase{"WindowsDrive", "filewin:/C:/Users/x.txt", kErrorUnavailable, ""},
        PathCase{"WindowsDriveAlone", "file:/D:", kErrorUnavailable, ""},
        PathCase{"WindowsShare", "file://server/share/x.txt", kErrorUnavailable, ""},
        PathCase{"FileMakerNetwork", "fmnet:/host.example.com/Clients.fmp12", kErrorUnavailable, ""},
        PathCase{"PlainAbsolute", "/tmp/plain.txt", kErrorNone, "/tmp/plain.txt"},
        PathCase{"PlainRelative", "plain.txt", kErrorNone, "DOCS/plain.txt"},
        PathCase{"ColonInPlainName", "notes:2024.txt", kErrorNone, "DOCS/notes:2024.txt"},
        PathCase{"NonAsciiPath", "filelinux:/tmp/\xC3\x9C" "bersicht.pdf", kErrorNone,
                 "/tmp/\xC3\x9C" "bersicht.pdf"},
        PathCase{"NothingAfterThePrefix", "file:", kErrorInvalid, ""},
        PathCase{"EmptyPath", "", kErrorInvalid, ""},
        PathCase{"NulInThePath", std::string("file:/a\0b", 9), kErrorInvalid, ""}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

TEST_F(EnvironmentTest, OnlyThePosixFormatIsOffered) {
    fmx::host::Environment environment;
    fmx::TextUniquePtr out = hostText("untouched");
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_ExprEnv_EvaluateConvertFromFileMakerPath(environment.env(), *hostText("file:/x"), 2, *out, err),
              kErrorUnavailable);
    EXPECT_EQ(utf8Of(*out), "untouched");
}

TEST(FileMakerPrefix, IsRecognisedOnlyBeforeTheFirstColon) {
    EXPECT_TRUE(fmx::host::hasFileMakerPrefix("filelinux:/x"));
    EXPECT_TRUE(fmx::host::hasFileMakerPrefix("IMAGEWIN:x"));
    EXPECT_FALSE(fmx::host::hasFileMakerPrefix("files:/x"));
    EXPECT_FALSE(fmx::host::hasFileMakerPrefix("/tmp/file:x"));
    EXPECT_FALSE(fmx::host::hasFileMakerPrefix("plain.txt"));
}

}  // namespace
