// Containers on the host's side: ZLIB streams, the file a container holds,
// Insert File and writing the file out.
#include "container_fixtures.h"
#include "host_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using fmx::host::Container;
using fmx::host::InsertMode;

namespace fs = std::filesystem;

namespace {

// Checks containers from the host's side: which stream counts as the held file, how ZLIB streams
// are inflated, and how files are inserted from disk and written back. Helpers build a container
// from a literal list of streams and then read its file, expecting either content or a refusal
// with a message. Tests that touch the disk work in a folder created before and removed after each
// of them, which also lets them check that no stray files remain.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // A missing or empty file gives an empty string, so comparing with non-empty text also proves
    // the file exists.
    buffer << in.rdbuf();
    return buffer.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on file when
    // the function returns. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A container of exactly these streams, added through the host's calls.
Container withStreams(const std::vector<std::pair<std::string, std::string>>& streams) {
    fmx::host::Result result;
    fmx::ErrorBlock err;
    fmx::BinaryData* binary = FM_BinaryData_Constructor1(err);
    for (const auto& [type, bytes] : streams) {
        // Reads four characters, so each type must have that many, counting the trailing space of
        // "PDF ". Streams keep the order of the list, but a repeated type would replace the
        // earlier one.
        fmx::QuadChar* quad = FM_QuadChar_Constructor2(type[0], type[1], type[2], type[3], err);
        FM_BinaryData_Add(*binary, *quad, static_cast<uint32_t>(bytes.size()),
                          const_cast<char*>(bytes.data()), err);
        FM_QuadChar_Delete(quad, err);
    }
    // The result takes a copy, so the raw container can be deleted right after. Passing true makes
    // the result's type binary, which is what lets it report a container.
    FM_Data_SetBinaryData(result.data(), *binary, true, err);
    FM_BinaryData_Delete(binary, err);
    EXPECT_EQ(err.code, fmx::kNoError);
    return result.container();
}

std::string fileIn(const Container& container) {
    std::string content, error;
    EXPECT_TRUE(container.readFile(content, error)) << error;
    return content;
}

// Expects reading to fail and returns the message for the test to search. The preset content shows
// that a refusal leaves the output alone, even if inflating had already begun.
std::string refusalOf(const Container& container) {
    std::string content = "untouched", error;
    EXPECT_FALSE(container.readFile(content, error));
    EXPECT_EQ(content, "untouched");
    return error;
}

class TempFolder : public HostTest {
protected:
    fs::path folder;
    void SetUp() override {
        HostTest::SetUp();
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the name in turn, so each must clear the folder when done.
        folder = fs::temp_directory_path() / ("container-test-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
        HostTest::TearDown();
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct CompressedCase {
    const char* name;
    std::string zlib;
};

class CompressedStream : public ::testing::TestWithParam<CompressedCase> {};

TEST_P(CompressedStream, InflatesToTheFile) {
    EXPECT_EQ(fileIn(withStreams({{"FNAM", "x"}, {"ZLIB", GetParam().zlib}})), fixtures::kCompressedText);
}

// The same ZLIB type is used for both wrappers, gzip and zlib, so the reader has to tell them
// apart from the bytes.
INSTANTIATE_TEST_SUITE_P(Wrappers, CompressedStream,
                         ::testing::Values(CompressedCase{"GzipFromPython", fixtures::kGzipFromPython},
                                           CompressedCase{"ZlibFromPython", fixtures::kZlibFromPython}),
                         [](const ::testing::TestParamInfo<CompressedCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(CompressedStreamDamage, CutShortOrFollowedByMoreIsRefused) {
    const std::string& gzip = fixtures::kGzipFromPython;
    // A gzip stream ends in an 8-byte trailer of checksum and length. Dropping 5 bytes keeps the
    // compressed data whole and cuts inside the trailer, so this must be noticed even though the
    // text could be inflated.
    EXPECT_NE(refusalOf(withStreams({{"ZLIB", gzip.substr(0, gzip.size() - 5)}})).find("cut short"),
              std::string::npos);
    EXPECT_NE(refusalOf(withStreams({{"ZLIB", gzip + "junk"}})).find("more bytes follow"),
              std::string::npos);
    std::string flipped = gzip;
    // Flips four bits of one byte while the length stays the same, so the damage has to be found
    // from the content.
    flipped[20] = static_cast<char>(flipped[20] ^ 0x55);
    EXPECT_NE(refusalOf(withStreams({{"ZLIB", flipped}})).find("ZLIB"), std::string::npos);
}

// Our compressed stream is read back by GNU gzip, another implementation.
TEST_F(TempFolder, CompressedFileIsGzipThatGzipReads) {
    std::string text;
    // Numbered lines repeat enough to compress well, which makes the bound of a quarter below a
    // fair test that the bytes were really compressed.
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    Container compressed = Container::compressedFile("lines.txt", text);
    std::optional<std::string> zlib = compressed.stream("ZLIB");
    ASSERT_TRUE(zlib);
    EXPECT_EQ(zlib->substr(0, 2), "\x1F\x8B");
    EXPECT_LT(zlib->size(), text.size() / 4);
    writeBytes(folder / "lines.gz", *zlib);
    // Needs the gzip program on the path. The quotes keep a folder name with spaces in one piece.
    std::string command = "gzip -dc '" + (folder / "lines.gz").string() + "' > '" +
                          (folder / "lines.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(contentOf(folder / "lines.txt"), text);
    EXPECT_EQ(fileIn(compressed), text);
    EXPECT_EQ(compressed.fileName(), "lines.txt");
}

struct HeldFileCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> streams;
    std::string file;
};

class HeldFile : public ::testing::TestWithParam<HeldFileCase> {};

TEST_P(HeldFile, IsTheFirstOfFileZlibAndMainStream) {
    EXPECT_EQ(fileIn(withStreams(GetParam().streams)), GetParam().file);
}

// FILE wins over ZLIB, and ZLIB over an image, wherever they stand in the list. JPEG is taken
// although GIFf comes before it, so list position does not decide there. MAIN holds the type of
// the stream to use; if that stream is absent, MAIN is skipped and META is taken. An empty FILE
// stream is still a file, with empty content.
INSTANTIATE_TEST_SUITE_P(
    Streams, HeldFile,
    ::testing::Values(
        HeldFileCase{"FileBeforeEverything", {{"JPEG", "j"}, {"ZLIB", fixtures::kGzipFromPython}, {"FILE", "f"}}, "f"},
        HeldFileCase{"ZlibBeforeImage", {{"PNGf", "p"}, {"ZLIB", fixtures::kGzipFromPython}},
                     fixtures::kCompressedText},
        HeldFileCase{"FirstImageStream", {{"FNAM", "n"}, {"SIZE", "1234"}, {"GIFf", "g"}, {"JPEG", "j"}}, "j"},
        HeldFileCase{"MainNamesTheStream", {{"JPEG", "j"}, {"PDF ", "pdf"}, {"MAIN", "PDF "}}, "pdf"},
        HeldFileCase{"MainNamingNothingIsPassedOver", {{"MAIN", "EPS "}, {"META", "m"}}, "m"},
        HeldFileCase{"EmptyFileStream", {{"FNAM", "n"}, {"FILE", ""}}, ""}),
    [](const ::testing::TestParamInfo<HeldFileCase>& param) { return std::string(param.param.name); });

// A container by reference has just an FNAM stream with the path after "file:". Reading it is
// refused as for an empty container, rather than opening the path.
TEST(HeldFileMissing, EmptyAndByReferenceHoldNoFile) {
    EXPECT_NE(refusalOf(Container()).find("holds no file"), std::string::npos);
    Container reference = Container::byReference("/srv/files/a.pdf");
    EXPECT_EQ(reference.fileName(), "file:/srv/files/a.pdf");
    ASSERT_EQ(reference.streams().size(), 1u);
    EXPECT_EQ(reference.streams()[0].type, "FNAM");
    EXPECT_NE(refusalOf(reference).find("holds no file"), std::string::npos);
}

// 2.5 MiB: more than two of the pieces files are read and written in.
TEST_F(TempFolder, InsertedFileWritesBackByteForByte) {
    // The total is 2621443 bytes; the odd 3 at the end leaves a short last piece. Random bytes
    // also cover zeros and line ends, which a text-mode copy could change.
    const std::string bytes = fixtures::randomBytes(2 * 1024 * 1024 + 512 * 1024 + 3);
    writeBytes(folder / "data.bin", bytes);
    for (InsertMode mode : {InsertMode::Embedded, InsertMode::Compressed}) {
        std::string error;
        auto container = fmx::host::insertFile((folder / "data.bin").string(), mode, error);
        ASSERT_TRUE(container) << error;
        EXPECT_EQ(container->fileName(), "data.bin");
        EXPECT_TRUE(container->stream(mode == InsertMode::Embedded ? "FILE" : "ZLIB"));
        ASSERT_TRUE(container->writeFile((folder / "out.bin").string(), error)) << error;
        EXPECT_EQ(contentOf(folder / "out.bin"), bytes);
    }
    // Both rounds write the same out.bin, so the second replaces the first, and no helper file may
    // be left beside it.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"data.bin", "out.bin"}));
}

TEST_F(TempFolder, InsertedImageGetsItsStreamsLikeConstructor3) {
    writeBytes(folder / "Chart.PNG", fixtures::kPng3x2);
    std::string error;
    auto container = fmx::host::insertFile((folder / "Chart.PNG").string(), InsertMode::Embedded, error);
    ASSERT_TRUE(container) << error;
    std::vector<std::string> types;
    for (const auto& stream : container->streams()) types.push_back(stream.type + ":" + std::to_string(stream.size));
    EXPECT_EQ(types, (std::vector<std::string>{"FNAM:18", "PNGf:73", "SIZE:4"}));
    EXPECT_EQ(container->pixelSize(), (std::pair<int16_t, int16_t>{3, 2}));
}

TEST_F(TempFolder, InsertByReferenceKeepsTheAbsolutePathOnly) {
    writeBytes(folder / "a.pdf", "%PDF-1.4");
    std::string error;
    fs::create_directories(folder / "sub");
    // Built to be relative and to pass through "sub/..", so the expected path needs both steps:
    // made absolute and with the detour removed. The folder sub is created so that the path can be
    // followed on disk.
    fs::path relative = fs::relative(folder) / "sub" / ".." / "a.pdf";
    auto container = fmx::host::insertFile(relative.string(), InsertMode::Reference, error);
    ASSERT_TRUE(container) << error;
    EXPECT_EQ(container->fileName(), "file:" + (folder / "a.pdf").string());
    EXPECT_EQ(container->streams().size(), 1u);
}

TEST_F(TempFolder, InsertFileRefusesWhatIsNoReadableFile) {
    // A reference stores no bytes, yet it is held to the same checks as the other modes: a missing
    // path and a folder are both refused.
    for (InsertMode mode : {InsertMode::Embedded, InsertMode::Compressed, InsertMode::Reference}) {
        std::string error;
        EXPECT_FALSE(fmx::host::insertFile((folder / "missing.txt").string(), mode, error));
        EXPECT_NE(error.find("No such file"), std::string::npos) << error;
        EXPECT_FALSE(fmx::host::insertFile(folder.string(), mode, error));
        EXPECT_NE(error.find("is not a file"), std::string::npos) << error;
    }
}

TEST_F(TempFolder, FailedWriteLeavesTheExistingFileAndNoOther) {
    writeBytes(folder / "kept.txt", "precious");
    std::string error;
    // Three failures in turn: nothing to write, a stream that can't be inflated, and a target
    // folder that does not exist. The first two aim at the existing file, which must keep its
    // content, and no partial file may remain.
    EXPECT_FALSE(Container::byReference("/x/a.pdf").writeFile((folder / "kept.txt").string(), error));
    EXPECT_NE(error.find("holds no file"), std::string::npos);
    std::string damaged = fixtures::kGzipFromPython.substr(0, 30);
    EXPECT_FALSE(withStreams({{"ZLIB", damaged}}).writeFile((folder / "kept.txt").string(), error));
    EXPECT_FALSE(Container::ofFile("a.txt", "abc").writeFile((folder / "no" / "such.txt").string(), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    EXPECT_EQ(contentOf(folder / "kept.txt"), "precious");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"kept.txt"});
}

TEST_F(TempFolder, WriteReplacesAnExistingFile) {
    // The old text is longer than the new, so a write that did not shorten the file would leave a
    // tail behind "new".
    writeBytes(folder / "out.txt", "old and longer");
    std::string error;
    ASSERT_TRUE(Container::ofFile("a.txt", "new").writeFile((folder / "out.txt").string(), error)) << error;
    EXPECT_EQ(contentOf(folder / "out.txt"), "new");
}

}  // namespace
