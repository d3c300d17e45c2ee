// The container calls as a plug-in makes them.
#include "container_fixtures.h"
#include "host_fixture.h"
#include "text_helpers.h"

#include "fmx/handles.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

using fmx::host::Container;
using fmx::host::kErrorDataMissing;
using fmx::host::kErrorInvalid;
using fmx::host::kErrorNone;
using fmx::host::kErrorOutOfRange;
using fmx::host::liveValueCount;

namespace {

// Exercises the FM_BinaryData calls, and the calls that pass containers as parameters and results,
// through the same C interface a plug-in uses. Small helpers build a container and read it back as
// "TYPE:size" strings, so a test can compare the whole stream list, order included, in one step.
// Table-driven suites cover inserting files and reading ranges, and fixtures hold one container
// per test for adding in pieces. The last suite arms one operation at a time to fail and checks
// that it reports the failure and leaves its container, outputs and the live value count as they
// were.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// Copies at most four characters, so the fifth byte stays zero and ends the string; a shorter type
// is padded with zeros. In calls written as *quad("FILE") the temporary lives until the end of the
// full expression, long enough for the call but not for a reference kept afterwards.
fmx::QuadCharUniquePtr quad(std::string_view type) {
    char chars[5] = {};
    std::copy_n(type.begin(), std::min<std::size_t>(type.size(), 4), chars);
    return fmx::QuadCharUniquePtr(chars);
}

// The calls take a non-const pointer even for input. Use this just for calls that read the buffer,
// since writing through it to a const string is undefined. An empty string still gives a non-null
// pointer.
void* bytesOf(const std::string& bytes) { return const_cast<char*>(bytes.data()); }

// The streams as the calls report them: "TYPE:size" each.
std::vector<std::string> streamsOf(const fmx::BinaryData& binary) {
    fmx::ErrorBlock err;
    std::vector<std::string> out;
    // GetType needs an existing object to write into, so one placeholder is reused for each
    // stream.
    fmx::QuadCharUniquePtr type("    ");
    for (int32_t i = 0; i < FM_BinaryData_GetCount(binary, err); ++i) {
        FM_BinaryData_GetType(binary, i, *type, err);
        // The type comes back as one 32-bit number with the first character in the highest byte.
        // "FILE" is 0x46494C45: shifting by 24 gives 0x46, 'F', and the unshifted low byte gives
        // 0x45, 'E'. The casts to char drop the higher bits.
        uint32_t mac = FM_QuadChar_GetMacType(*type, err);
        std::string chars{static_cast<char>(mac >> 24), static_cast<char>(mac >> 16),
                          static_cast<char>(mac >> 8), static_cast<char>(mac)};
        out.push_back(chars + ":" + std::to_string(FM_BinaryData_GetSize(binary, i, err)));
    }
    EXPECT_EQ(err.code, fmx::kNoError);
    return out;
}

std::string streamBytes(const fmx::BinaryData& binary, std::string_view type) {
    fmx::ErrorBlock err;
    int32_t index = FM_BinaryData_GetIndex(binary, *quad(type), err);
    // A negative index means there is no such stream. The text "(none)" lets a comparison fail
    // with a readable message and keeps a missing stream apart from an empty one, which gives "".
    if (index < 0) return "(none)";
    std::string bytes(FM_BinaryData_GetSize(binary, index, err), '\0');
    EXPECT_EQ(FM_BinaryData_GetData(binary, index, 0, static_cast<uint32_t>(bytes.size()),
                                    bytes.data(), err),
              kErrorNone);
    return bytes;
}

std::string fileNameOf(const fmx::BinaryData& binary) {
    fmx::TextUniquePtr name;
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_BinaryData_GetFNAMData(binary, *name, err), kErrorNone);
    return utf8Of(*name);
}

std::pair<int16_t, int16_t> sizeOf(const fmx::BinaryData& binary) {
    // The starting values are ones no test expects, so a call that leaves its outputs alone can't
    // pass for one that writes 0 and 0 when SIZE is absent.
    int16_t width = -99, height = -99;
    fmx::ErrorBlock err;
    FM_BinaryData_GetSIZEData(binary, width, height, err);
    return {width, height};
}

fmx::BinaryDataUniquePtr inserted(const std::string& name, const std::string& bytes) {
    fmx::ErrorBlock err;
    // The constructor hands back a raw pointer that the caller owns; the unique pointer returned
    // below takes it over and deletes it.
    fmx::BinaryData* binary = FM_BinaryData_Constructor3(*hostText(name), static_cast<uint32_t>(bytes.size()),
                                                         bytesOf(bytes), err);
    err.check("FM_BinaryData_Constructor3");
    return fmx::BinaryDataUniquePtr(binary);
}

// Constructor4 with the bytes in pieces of `piece` bytes.
fmx::BinaryDataUniquePtr insertedInPieces(const std::string& name, const std::string& bytes,
                                          std::size_t piece) {
    fmx::ErrorBlock err;
    // Constructor4 fills in the context, which ties the following appends and the finish to the
    // stream it has opened.
    uint32_t context = 0;
    fmx::BinaryDataUniquePtr binary(FM_BinaryData_Constructor4(*hostText(name), &context, err));
    err.check("FM_BinaryData_Constructor4");
    // With 15 bytes and a piece of 7 the appends carry 7, 7 and 1 bytes, because substr shortens
    // the last one. Empty input makes no append at all and goes straight to the finish, which
    // gives a stream of size 0. The piece must not be 0, or the loop would not advance.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::string part = bytes.substr(at, piece);
        EXPECT_EQ(FM_BinaryData_AddAppend(*binary, context, static_cast<uint32_t>(part.size()),
                                          bytesOf(part), err),
                  kErrorNone);
    }
    // The data stream joins the container's list at this point, so a container returned without it
    // would lack its bytes.
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, context, err), kErrorNone);
    return binary;
}

struct InsertCase {
    const char* name;
    std::string fileName;
    std::string bytes;
    const char* dataStream;  // the stream that holds the bytes
    // Empty when no SIZE stream is expected; the pixel size must then read as 0 by 0.
    std::optional<std::pair<int16_t, int16_t>> size;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class InsertFile : public HostTest, public ::testing::WithParamInterface<InsertCase> {
protected:
    // Compares the list as a whole, so the order FNAM, data stream, SIZE is part of what is
    // checked, and an extra stream fails the test too.
    void expectInserted(const fmx::BinaryData& binary) {
        const InsertCase& c = GetParam();
        // FNAM is counted in UTF-16 units of two bytes, not in UTF-8 bytes. "photo.jpg" gives 18;
        // the name that starts with U+00DC has 18 units in 19 UTF-8 bytes and so gives 36.
        std::vector<std::string> expected{"FNAM:" + std::to_string(fmx::host::toUtf16(c.fileName).size() * 2),
                                          std::string(c.dataStream) + ":" + std::to_string(c.bytes.size())};
        if (c.size) expected.push_back("SIZE:4");
        EXPECT_EQ(streamsOf(binary), expected);
        EXPECT_EQ(fileNameOf(binary), c.fileName);
        EXPECT_EQ(streamBytes(binary, c.dataStream), c.bytes);
        EXPECT_EQ(sizeOf(binary), c.size.value_or(std::pair<int16_t, int16_t>{0, 0}));
    }
};

TEST_P(InsertFile, Constructor3DerivesTheStreamsFromTheName) {
    expectInserted(*inserted(GetParam().fileName, GetParam().bytes));
}

// Seven bytes is less than the 8-byte PNG signature, so what identifies an image is spread over
// several appends. The outcome must still equal that of Constructor3, which gets the bytes in one
// block.
TEST_P(InsertFile, Constructor4InPiecesDerivesTheSame) {
    expectInserted(*insertedInPieces(GetParam().fileName, GetParam().bytes, 7));
}

using Size = std::pair<int16_t, int16_t>;

// The data stream depends on both name and content. Text named fake.png and PNG bytes named
// pics.png.d each end up in FILE, and extensions match in either case. An image whose dimensions
// can't be used, cut off or too wide, also falls back to FILE without SIZE. The literal of the
// non-ASCII name is split after \x9C because the following b would otherwise be read as another
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    Files, InsertFile,
    ::testing::Values(
        InsertCase{"Jpeg", "photo.jpg", fixtures::kJpeg3x2, "JPEG", Size{3, 2}},
        InsertCase{"JpegLongExtension", "photo.jpeg", fixtures::kJpeg3x2, "JPEG", Size{3, 2}},
        InsertCase{"ProgressiveJpegAfterExifUpperCase", "SCAN.JPEG",
                   fixtures::kProgressiveJpegAfterExif5x4, "JPEG", Size{5, 4}},
        InsertCase{"JpegCutInsideFrameHeader", "cut.jpg", fixtures::kJpeg3x2.substr(0, 96), "FILE",
                   std::nullopt},
        InsertCase{"Png", "chart.png", fixtures::kPng3x2, "PNGf", Size{3, 2}},
        InsertCase{"PngUpperCaseExtension", "CHART.PNG", fixtures::kPng3x2, "PNGf", Size{3, 2}},
        InsertCase{"PngTooWideForSize", "wide.png", fixtures::kPngTooWide, "FILE", std::nullopt},
        InsertCase{"NotAnImageNamedPng", "fake.png", "plain text, no image", "FILE", std::nullopt},
        InsertCase{"Gif", "icon.gif", fixtures::kGif3x2, "GIFf", Size{3, 2}},
        InsertCase{"Bmp", "shot.bmp", fixtures::kBmp3x2, "BMPf", Size{3, 2}},
        InsertCase{"TopDownBmp", "down.bmp", fixtures::kTopDownBmp3x2, "BMPf", Size{3, 2}},
        InsertCase{"CoreHeaderBmp", "os2.bmp", fixtures::kCoreBmp3x2, "BMPf", Size{3, 2}},
        InsertCase{"Pdf", "report.pdf", "%PDF-1.4\n%%EOF\n", "PDF ", std::nullopt},
        InsertCase{"PdfNonAsciiName", "\xC3\x9C" "bersicht 2024.PDF", "%PDF-1.7\n", "PDF ", std::nullopt},
        InsertCase{"OtherExtension", "notes.txt", "some notes\n", "FILE", std::nullopt},
        InsertCase{"NoExtension", "README", "read me\n", "FILE", std::nullopt},
        InsertCase{"ImageExtensionInFolderName", "pics.png.d", fixtures::kPng3x2, "FILE", std::nullopt},
        InsertCase{"EmptyFile", "empty.bin", "", "FILE", std::nullopt}),
    caseName<InsertCase>);

// Gives each test a container with a single FILE stream of ten digits at index 0, so 10 is the end
// offset and 1 is the first bad index.
class PiecewiseRead : public HostTest {
protected:
    fmx::BinaryDataUniquePtr binary;
    void SetUp() override {
        // The override replaces the base version, so the host's own set-up has to be called here,
        // before the container is filled.
        HostTest::SetUp();
        const std::string digits = "0123456789";
        fmx::ErrorBlock err;
        ASSERT_EQ(FM_BinaryData_Add(*binary, *quad("FILE"), 10, bytesOf(digits), err), kErrorNone);
    }
};

struct ReadCase {
    const char* name;
    int32_t index;
    uint32_t offset;
    uint32_t amount;
    fmx::errcode code;
    std::string bytes;  // what lands in the buffer (8 '#' before the call)
};

// Joins the ten-byte container with the parameter interface, so the plain tests below can share
// PiecewiseRead without taking a parameter.
class ReadRange : public PiecewiseRead, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRange, ReadsExactlyTheRangeOrRefusesAndWritesNothing) {
    const ReadCase& c = GetParam();
    // The buffer is longer than the stream, so that bytes written beyond the requested amount land
    // in it and show up in the comparison.
    std::string buffer(16, '#');
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_BinaryData_GetData(*binary, c.index, c.offset, c.amount, buffer.data(), err), c.code);
    // GetData reports a refused range through its return value; the error block stays clear even
    // then.
    EXPECT_EQ(err.code, fmx::kNoError);
    // Pads the expected bytes with '#' to 16 characters. For LastByte that is "9" followed by 15
    // '#', and for a refused read 16 '#', so a partial write is noticed as well.
    EXPECT_EQ(buffer, (c.bytes + std::string(16, '#')).substr(0, 16));
}

// An offset equal to the size is valid as long as nothing is read, while 11 is refused even for 0
// bytes. In the wrapping case 1 + 4294967295 is 0 in 32 bits, which would look like a range inside
// the stream if the sum were not taken wider. A bad index has its own code, distinct from a bad
// range.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, ReadRange,
    ::testing::Values(ReadCase{"WholeStream", 0, 0, 10, kErrorNone, "0123456789"},
                      ReadCase{"LastByte", 0, 9, 1, kErrorNone, "9"},
                      ReadCase{"NothingAtTheEnd", 0, 10, 0, kErrorNone, ""},
                      ReadCase{"NothingInside", 0, 3, 0, kErrorNone, ""},
                      ReadCase{"OneBytePastTheEnd", 0, 10, 1, kErrorOutOfRange, ""},
                      ReadCase{"StartPastTheEnd", 0, 11, 0, kErrorOutOfRange, ""},
                      ReadCase{"RangeOverrunsTheEnd", 0, 5, 6, kErrorOutOfRange, ""},
                      ReadCase{"RangeWrapsAround32Bits", 0, 1, UINT32_MAX, kErrorOutOfRange, ""},
                      ReadCase{"NegativeIndex", -1, 0, 1, kErrorDataMissing, ""},
                      ReadCase{"IndexPastTheLast", 1, 0, 1, kErrorDataMissing, ""}),
    caseName<ReadCase>);

// A null buffer is accepted when the amount is 0, here at offset 4 inside the stream, and refused
// as soon as one byte is wanted.
TEST_F(PiecewiseRead, NullBufferIsRefusedUnlessNothingIsRead) {
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_BinaryData_GetData(*binary, 0, 0, 1, nullptr, err), kErrorInvalid);
    EXPECT_EQ(FM_BinaryData_GetData(*binary, 0, 4, 0, nullptr, err), kErrorNone);
}

// These two calls have no result code to return, so a bad index shows in the error block, unlike
// GetData. The type object keeps its old value and the size reads as 0.
TEST_F(PiecewiseRead, BadIndexForTypeAndSizeFailsTheCall) {
    fmx::ErrorBlock err;
    fmx::QuadCharUniquePtr type("keep");
    FM_BinaryData_GetType(*binary, 1, *type, err);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_EQ(FM_QuadChar_GetMacType(*type, err), FM_QuadChar_GetMacType(*quad("keep"), err));
    EXPECT_EQ(FM_BinaryData_GetSize(*binary, -1, err), 0u);
    EXPECT_EQ(err.code, fmx::kFailure);
}

class PiecewiseAdd : public HostTest {
protected:
    fmx::BinaryDataUniquePtr binary;
    // Shared by the helpers and the test body, so a check of its code at the end of a test speaks
    // for the calls made before it.
    fmx::ErrorBlock err;
    // The parameter is a reference to an array of five chars, so a type literal with more or fewer
    // than four characters does not compile.
    uint32_t begin(const char (&type)[5]) {
        uint32_t context = 0;
        EXPECT_EQ(FM_BinaryData_AddBegin(*binary, *quad(type), &context, err), kErrorNone);
        // Zero must not be handed out as a context, since it stands for one that was not opened; a
        // later test relies on it being refused.
        EXPECT_NE(context, 0u);
        return context;
    }
    // Returns the code instead of checking it, because several tests expect the append to be
    // refused.
    fmx::errcode append(uint32_t context, const std::string& piece) {
        return FM_BinaryData_AddAppend(*binary, context, static_cast<uint32_t>(piece.size()),
                                       bytesOf(piece), err);
    }
};

// Until the finish, the stream is hidden from the count, the index and the total size alike. The
// empty piece in the middle is accepted and adds nothing, so 3 + 0 + 4 bytes give size 7.
TEST_F(PiecewiseAdd, StreamAppearsWhenFinishedWithThePiecesInOrder) {
    uint32_t context = begin("JPEG");
    EXPECT_EQ(append(context, "abc"), kErrorNone);
    EXPECT_EQ(append(context, ""), kErrorNone);
    EXPECT_EQ(append(context, "defg"), kErrorNone);
    EXPECT_EQ(FM_BinaryData_GetCount(*binary, err), 0);
    EXPECT_LT(FM_BinaryData_GetIndex(*binary, *quad("JPEG"), err), 0);
    EXPECT_EQ(FM_BinaryData_GetTotalSize(*binary, err), 0u);
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, context, err), kErrorNone);
    EXPECT_EQ(streamsOf(*binary), std::vector<std::string>{"JPEG:7"});
    EXPECT_EQ(streamBytes(*binary, "JPEG"), "abcdefg");
}

// Streams are listed in the order in which they are finished, not begun: ZLIB was opened second
// but comes first. The interleaved appends must not mix, so FILE gets "11" and "1".
TEST_F(PiecewiseAdd, TwoAddsAtOnceKeepTheirOwnBytes) {
    uint32_t first = begin("FILE");
    uint32_t second = begin("ZLIB");
    EXPECT_NE(first, second);
    append(first, "11");
    append(second, "2");
    append(first, "1");
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, second, err), kErrorNone);
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, first, err), kErrorNone);
    EXPECT_EQ(streamsOf(*binary), (std::vector<std::string>{"ZLIB:1", "FILE:3"}));
}

// A context is good for one container and until its finish. The test tries one already finished,
// zero, and one opened on another container, then a null place for the context and null bytes with
// a length of 3.
TEST_F(PiecewiseAdd, ContextsThatAreNotOpenHereAreRefused) {
    uint32_t context = begin("FILE");
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, context, err), kErrorNone);
    EXPECT_EQ(append(context, "late"), kErrorInvalid);
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, context, err), kErrorInvalid);
    EXPECT_EQ(append(0, "x"), kErrorInvalid);
    fmx::BinaryDataUniquePtr other;
    uint32_t elsewhere = 0;
    FM_BinaryData_AddBegin(*other, *quad("FILE"), &elsewhere, err);
    EXPECT_EQ(append(elsewhere, "x"), kErrorInvalid);
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, elsewhere, err), kErrorInvalid);
    EXPECT_EQ(FM_BinaryData_AddBegin(*binary, *quad("FILE"), nullptr, err), kErrorInvalid);
    EXPECT_EQ(FM_BinaryData_AddAppend(*binary, begin("SND "), 3, nullptr, err), kErrorInvalid);
    // FILE was finished without an append and so exists with size 0. The SND add is still open
    // here and therefore not listed. The refusals came back as result codes, so the shared error
    // block is still clear.
    EXPECT_EQ(streamsOf(*binary), std::vector<std::string>{"FILE:0"});
    EXPECT_EQ(err.code, fmx::kNoError);
}

// Adding a type that is already there changes its bytes but keeps its position, so FILE stays
// ahead of META. The total drops to 3 + 1 = 4, which shows the old five bytes no longer count. An
// add in pieces follows the same rule when it is finished, taking META from 1 byte to 6.
TEST_F(PiecewiseAdd, AddReplacesTheStreamOfItsTypeInPlace) {
    const std::string first = "first", second = "2nd", other = "x";
    FM_BinaryData_Add(*binary, *quad("FILE"), 5, bytesOf(first), err);
    FM_BinaryData_Add(*binary, *quad("META"), 1, bytesOf(other), err);
    EXPECT_EQ(FM_BinaryData_Add(*binary, *quad("FILE"), 3, bytesOf(second), err), kErrorNone);
    EXPECT_EQ(streamsOf(*binary), (std::vector<std::string>{"FILE:3", "META:1"}));
    EXPECT_EQ(streamBytes(*binary, "FILE"), "2nd");
    EXPECT_EQ(FM_BinaryData_GetTotalSize(*binary, err), 4u);
    uint32_t context = begin("META");
    append(context, "longer");
    FM_BinaryData_AddFinish(*binary, context, err);
    EXPECT_EQ(streamsOf(*binary), (std::vector<std::string>{"FILE:3", "META:6"}));
    EXPECT_EQ(FM_BinaryData_Add(*binary, *quad("FORK"), 2, nullptr, err), kErrorInvalid);
}

TEST_F(PiecewiseAdd, RemoveAndRemoveAll) {
    const std::string bytes = "abc";
    FM_BinaryData_Add(*binary, *quad("FILE"), 3, bytesOf(bytes), err);
    FM_BinaryData_Add(*binary, *quad("SIZE"), 3, bytesOf(bytes), err);
    // The result tells whether a stream was there to remove, so repeating the call gives false.
    EXPECT_TRUE(FM_BinaryData_Remove(*binary, *quad("FILE"), err));
    EXPECT_FALSE(FM_BinaryData_Remove(*binary, *quad("FILE"), err));
    EXPECT_EQ(streamsOf(*binary), std::vector<std::string>{"SIZE:3"});
    uint32_t open = begin("ZLIB");
    FM_BinaryData_RemoveAll(*binary, err);
    EXPECT_EQ(FM_BinaryData_GetCount(*binary, err), 0);
    EXPECT_EQ(append(open, "x"), kErrorInvalid);  // what was being added went too
}

// The name is stored as UTF-16 without a terminator: six units for the first name make 12 bytes,
// with U+00E9 held as E9 00. The expected literal carries its length explicitly because it
// contains zero bytes that would otherwise end it after "a". Setting a second name replaces the
// first, and "b.txt" leaves 10 bytes.
TEST_F(HostTest, FileNameRoundTripsInItsOwnEncoding) {
    fmx::BinaryDataUniquePtr binary;
    fmx::ErrorBlock err;
    fmx::TextUniquePtr kept = hostText("kept");
    // Without an FNAM stream the call must leave the caller's text alone, so the text starts with
    // a value that can be recognized.
    EXPECT_EQ(FM_BinaryData_GetFNAMData(*binary, *kept, err), kErrorDataMissing);
    EXPECT_EQ(utf8Of(*kept), "kept");
    EXPECT_EQ(FM_BinaryData_AddFNAMData(*binary, *hostText("a\xC3\xA9.pdf"), err), kErrorNone);
    EXPECT_EQ(fileNameOf(*binary), "a\xC3\xA9.pdf");
    // FNAM holds UTF-16 little-endian units: read it with GetFNAMData, not GetData.
    EXPECT_EQ(streamBytes(*binary, "FNAM"), std::string("a\0\xE9\0.\0p\0d\0f\0", 12));
    FM_BinaryData_AddFNAMData(*binary, *hostText("b.txt"), err);
    EXPECT_EQ(streamsOf(*binary), std::vector<std::string>{"FNAM:10"});
}

// SIZE is four bytes, two signed 16-bit numbers. The second add replaces the first, and its values
// are the largest positive number and a negative one, which would come back wrong if the sign were
// lost.
TEST_F(HostTest, PixelSizeRoundTripsAndIsZeroWithoutSize) {
    fmx::BinaryDataUniquePtr binary;
    fmx::ErrorBlock err;
    EXPECT_EQ(sizeOf(*binary), (std::pair<int16_t, int16_t>{0, 0}));
    FM_BinaryData_AddSIZEData(*binary, 640, 480, err);
    FM_BinaryData_AddSIZEData(*binary, 32767, -2, err);
    EXPECT_EQ(sizeOf(*binary), (std::pair<int16_t, int16_t>{32767, -2}));
    EXPECT_EQ(streamsOf(*binary), std::vector<std::string>{"SIZE:4"});
    EXPECT_EQ(err.code, fmx::kNoError);
}

// The limit is checked in 64 bits and before any byte is read: the buffers
// below are far shorter than the sizes claimed.
TEST_F(PiecewiseAdd, AppendPastFourGibibytesIsRefusedAndKeepsTheStream) {
    uint32_t context = begin("FILE");
    EXPECT_EQ(append(context, "0123456789"), kErrorNone);
    std::string small = "x";
    // 10 + 4294967290 is 4294967300, above the 32-bit maximum of 4294967295; in 32 bits it would
    // wrap to 4 and seem to fit. The refusal leaves the add open with its ten bytes, so the finish
    // below still succeeds.
    EXPECT_EQ(FM_BinaryData_AddAppend(*binary, context, UINT32_MAX - 5, bytesOf(small), err),
              kErrorOutOfRange);
    EXPECT_EQ(FM_BinaryData_AddFinish(*binary, context, err), kErrorNone);
    EXPECT_EQ(streamBytes(*binary, "FILE"), "0123456789");
}

TEST_F(PiecewiseAdd, AddPastFourGibibytesCountsTheOtherStreams) {
    std::string small = "ab";
    FM_BinaryData_Add(*binary, *quad("FNAM"), 2, bytesOf(small), err);
    // 4294967294 bytes would fit alone, but the 2 bytes of FNAM bring the total to 4294967296, one
    // too many. The limit therefore holds for the whole container, and the refused stream must not
    // appear in the list.
    EXPECT_EQ(FM_BinaryData_Add(*binary, *quad("FILE"), UINT32_MAX - 1, bytesOf(small), err),
              kErrorOutOfRange);
    EXPECT_EQ(streamsOf(*binary), std::vector<std::string>{"FNAM:2"});
}

// Constructors report through the error block and a null result. Each call fails for its own
// reason: the total size, null bytes with a length of 2, and no place for the context. The live
// count has to return to its start, so whatever was built before the failure must be released.
TEST_F(HostTest, ConstructorPastFourGibibytesFailsAndLeaksNothing) {
    int64_t before = liveValueCount();
    std::string small = "x";
    fmx::ErrorBlock err;
    // "ab" is 4 bytes of FNAM: one byte too many.
    EXPECT_EQ(FM_BinaryData_Constructor3(*hostText("ab"), UINT32_MAX - 3, bytesOf(small), err), nullptr);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_EQ(FM_BinaryData_Constructor3(*hostText("a.txt"), 2, nullptr, err), nullptr);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_EQ(FM_BinaryData_Constructor4(*hostText("a.txt"), nullptr, err), nullptr);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_EQ(liveValueCount(), before);
}

// The inner block makes the three handles run their destructors before the second count. The exact
// number of deletes relies on the call counter being at zero when the test starts.
TEST_F(HostTest, ContainersCountAsLiveValuesUntilDeleted) {
    int64_t before = liveValueCount();
    {
        fmx::BinaryDataUniquePtr empty;
        auto file = inserted("a.txt", "abc");
        auto pieces = insertedInPieces("b.txt", "abc", 2);
        EXPECT_EQ(liveValueCount(), before + 3);
    }
    EXPECT_EQ(liveValueCount(), before);
    EXPECT_EQ(fmx::host::callCount("FM_BinaryData_Delete"), 3);
}

// Containers as parameters and results.
class ContainerValue : public HostTest {
protected:
    fmx::ErrorBlock err;
};

// As text a container reads as its file name, and as a number it gives the 12 found in that name.
// The name has 8 units and so takes 16 bytes. Both ways to the container must give the same
// object, which is why addresses are compared.
TEST_F(ContainerValue, ParameterReadsAsContainerAndAsItsName) {
    fmx::host::Parameters parameters({Container::ofFile("12 a.pdf", "%PDF-1.4"), u"text"});
    const fmx::Data& container = FM_DataVect_At(parameters.vect(), 0, err);
    EXPECT_EQ(FM_Data_GetNativeType(container, err), fmx::kDataTypeBinary);
    EXPECT_EQ(utf8Of(FM_DataVect_AtAsText(parameters.vect(), 0, err)), "12 a.pdf");
    EXPECT_EQ(FM_FixPt_AsLong(FM_DataVect_AtAsNumber(parameters.vect(), 0, err), err), 12);
    const fmx::BinaryData& binary = FM_DataVect_AtAsBinaryData(parameters.vect(), 0, err);
    EXPECT_EQ(streamsOf(binary), (std::vector<std::string>{"FNAM:16", "PDF :8"}));
    EXPECT_EQ(&FM_Data_GetBinaryData(container, err), &binary);
    EXPECT_EQ(err.code, fmx::kNoError);
}

// Asking a text value for its container is no error and gives an empty one. An index past the end
// of the parameters is an error; with one parameter, that is index 1.
TEST_F(ContainerValue, TextParameterHoldsNoContainer) {
    fmx::host::Parameters parameters({u"a.pdf"});
    EXPECT_EQ(FM_Data_GetNativeType(FM_DataVect_At(parameters.vect(), 0, err), err), fmx::kDataTypeText);
    EXPECT_EQ(FM_BinaryData_GetCount(FM_DataVect_AtAsBinaryData(parameters.vect(), 0, err), err), 0);
    EXPECT_EQ(err.code, fmx::kNoError);
    FM_DataVect_AtAsBinaryData(parameters.vect(), 1, err);
    EXPECT_EQ(err.code, fmx::kFailure);
}

// The source is emptied after the call, so the streams can be found in the result just because it
// took a copy. The ZLIB add was still open at that moment and is not part of the copy.
TEST_F(ContainerValue, ResultKeepsACopyOfTheFinishedStreams) {
    fmx::host::Result result;
    auto binary = inserted("photo.png", fixtures::kPng3x2);
    uint32_t open = 0;
    FM_BinaryData_AddBegin(*binary, *quad("ZLIB"), &open, err);
    FM_Data_SetBinaryData(result.data(), *binary, true, err);
    FM_BinaryData_RemoveAll(*binary, err);
    ASSERT_TRUE(result.hasContainer());
    EXPECT_EQ(result.dataType(), fmx::kDataTypeBinary);
    EXPECT_EQ(result.utf8(), "photo.png");
    EXPECT_FALSE(result.hasText());
    EXPECT_EQ(streamsOf(result.container().binary()),
              (std::vector<std::string>{"FNAM:18", "PNGf:73", "SIZE:4"}));
    EXPECT_EQ(FM_Data_GetNativeType(result.data(), err), fmx::kDataTypeBinary);
}

// With false the result stays text and reports no container, although its two streams, FNAM and
// FILE, can still be fetched. The source is a temporary gone by the next statement, so the result
// must own its copy. Setting text afterwards drops the streams.
TEST_F(ContainerValue, WithoutForcingTheTypeTheResultKeepsItsOwn) {
    fmx::host::Result result;
    FM_Data_SetBinaryData(result.data(), *inserted("a.txt", "abc"), false, err);
    EXPECT_FALSE(result.hasContainer());
    EXPECT_EQ(result.dataType(), fmx::kDataTypeText);
    EXPECT_EQ(FM_BinaryData_GetCount(FM_Data_GetBinaryData(result.data(), err), err), 2);
    fmx::LocaleUniquePtr locale;
    FM_Data_SetAsText(result.data(), *hostText("now text"), *locale, fmx::kDataTypeText, err);
    EXPECT_EQ(FM_BinaryData_GetCount(FM_Data_GetBinaryData(result.data(), err), err), 0);
    EXPECT_TRUE(result.hasText());
}

// Each new operation, armed to fail, reports the code and does nothing else.
struct Armed {
    // Built before a failure is armed, so the constructors run here can't use it up. The name and
    // bytes must agree with kUntouched.
    fmx::BinaryDataUniquePtr file = inserted("a.txt", "abc");
    fmx::host::Parameters parameters{{Container::ofFile("b.txt", "b")}};
    fmx::host::Result result;
    fmx::host::Environment environment;
};

struct HookCase {
    // The exact name of the call. It selects what to arm and what to count, and it also becomes
    // the test's name.
    const char* operation;
    // Makes the armed call (with its own error block, answered) and checks
    // that nothing changed.
    std::function<fmx::ErrorBlock(Armed&)> call;
};

void PrintTo(const HookCase& c, std::ostream* os) { *os << c.operation; }

class NewCallFailure : public HostTest, public ::testing::WithParamInterface<HookCase> {};

// The order matters: the objects are built first, then the counts are taken, then the failure is
// armed. The call count is checked with "greater than" because a case may call the operation again
// after the failure. The armed objects are still alive at the end, so an unchanged live count
// means nothing was leaked or freed.
TEST_P(NewCallFailure, ReportsTheCodeAndChangesNothing) {
    Armed armed;
    int64_t live = liveValueCount();
    int64_t calls = fmx::host::callCount(GetParam().operation);
    fmx::host::failCall(GetParam().operation, fmx::kFailure);
    fmx::ErrorBlock err = GetParam().call(armed);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_GT(fmx::host::callCount(GetParam().operation), calls);
    EXPECT_EQ(liveValueCount(), live);
}

// The streams of Armed::file: five UTF-16 units of "a.txt" make 10 bytes, and "abc" makes 3.
const std::vector<std::string> kUntouched{"FNAM:10", "FILE:3"};

uint32_t begun(fmx::BinaryData& binary, const std::string& piece) {
    fmx::ErrorBlock err;
    uint32_t context = 0;
    FM_BinaryData_AddBegin(binary, *quad("ZLIB"), &context, err);
    // An empty piece skips the append altogether. The AddAppend case needs this, because an append
    // made here would meet the armed failure meant for the call under test.
    if (!piece.empty())
        FM_BinaryData_AddAppend(binary, context, static_cast<uint32_t>(piece.size()), bytesOf(piece), err);
    return context;
}

// Uses its own error block, so the failure recorded by the case stays as it was for the caller to
// check.
void finish(fmx::BinaryData& binary, uint32_t context) {
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_BinaryData_AddFinish(binary, context, err), kErrorNone);
}

// Each case makes the armed call with arguments that would otherwise succeed, so the failing
// result can't be mistaken for an ordinary refusal. An armed failure strikes one call: in the
// AddFinish case the second finish goes through.
const HookCase kHookCases[] = {
    {"FM_BinaryData_Constructor1",
     [](Armed&) {
         fmx::ErrorBlock err;
         EXPECT_EQ(FM_BinaryData_Constructor1(err), nullptr);
         return err;
     }},
    {"FM_BinaryData_Constructor3",
     [](Armed&) {
         fmx::ErrorBlock err;
         std::string byte = "x";
         EXPECT_EQ(FM_BinaryData_Constructor3(*hostText("a.txt"), 1, bytesOf(byte), err), nullptr);
         return err;
     }},
    {"FM_BinaryData_Constructor4",
     [](Armed&) {
         fmx::ErrorBlock err;
         // A recognizable value, to show that a failed constructor does not write the context.
         uint32_t context = 77;
         EXPECT_EQ(FM_BinaryData_Constructor4(*hostText("a.txt"), &context, err), nullptr);
         EXPECT_EQ(context, 77u);
         return err;
     }},
    {"FM_BinaryData_Delete",
     [](Armed& a) {  // not freed: the handle frees it afterwards
         fmx::ErrorBlock err;
         // The handle keeps ownership because get() passes a plain pointer. The failure is spent
         // on this call, so the handle's own delete later really frees the container; if this one
         // had freed it too, it would be freed twice.
         FM_BinaryData_Delete(a.file.get(), err);
         return err;
     }},
    {"FM_BinaryData_GetCount",
     [](Armed& a) {
         fmx::ErrorBlock err;
         // The container has two streams, so 0 is the failure value and not the true count.
         EXPECT_EQ(FM_BinaryData_GetCount(*a.file, err), 0);
         return err;
     }},
    {"FM_BinaryData_GetIndex",
     [](Armed& a) {
         fmx::ErrorBlock err;
         auto file = quad("FILE");
         EXPECT_LT(FM_BinaryData_GetIndex(*a.file, *file, err), 0);
         return err;
     }},
    {"FM_BinaryData_GetTotalSize",
     [](Armed& a) {
         fmx::ErrorBlock err;
         EXPECT_EQ(FM_BinaryData_GetTotalSize(*a.file, err), 0u);
         return err;
     }},
    {"FM_BinaryData_GetType",
     [](Armed& a) {
         // The second block takes the comparison calls below, leaving the first with the outcome
         // of the armed call alone.
         fmx::ErrorBlock err, other;
         auto type = quad("keep");
         FM_BinaryData_GetType(*a.file, 0, *type, err);
         EXPECT_EQ(FM_QuadChar_GetMacType(*type, other), FM_QuadChar_GetMacType(*quad("keep"), other));
         return err;
     }},
    {"FM_BinaryData_GetSize",
     [](Armed& a) {
         fmx::ErrorBlock err;
         EXPECT_EQ(FM_BinaryData_GetSize(*a.file, 1, err), 0u);
         return err;
     }},
    {"FM_BinaryData_GetData",
     [](Armed& a) {
         fmx::ErrorBlock err;
         std::string buffer = "###";
         EXPECT_EQ(FM_BinaryData_GetData(*a.file, 1, 0, 3, buffer.data(), err), fmx::host::kErrorHostFailed);
         EXPECT_EQ(buffer, "###");
         return err;
     }},
    {"FM_BinaryData_Add",
     [](Armed& a) {
         fmx::ErrorBlock err;
         std::string bytes = "new";
         auto type = quad("META");
         EXPECT_NE(FM_BinaryData_Add(*a.file, *type, 3, bytesOf(bytes), err), kErrorNone);
         EXPECT_EQ(streamsOf(*a.file), kUntouched);
         return err;
     }},
    {"FM_BinaryData_AddBegin",
     [](Armed& a) {
         fmx::ErrorBlock err;
         uint32_t context = 77;
         auto type = quad("META");
         EXPECT_NE(FM_BinaryData_AddBegin(*a.file, *type, &context, err), kErrorNone);
         EXPECT_EQ(context, 77u);
         return err;
     }},
    {"FM_BinaryData_AddAppend",
     [](Armed& a) {
         fmx::ErrorBlock err;
         uint32_t context = begun(*a.file, "");
         std::string bytes = "lost";
         EXPECT_NE(FM_BinaryData_AddAppend(*a.file, context, 4, bytesOf(bytes), err), kErrorNone);
         // Finishing afterwards shows that the add stayed open and that none of the four bytes got
         // in: ZLIB has size 0.
         finish(*a.file, context);
         EXPECT_EQ(streamsOf(*a.file), (std::vector<std::string>{"FNAM:10", "FILE:3", "ZLIB:0"}));
         return err;
     }},
    {"FM_BinaryData_AddFinish",
     [](Armed& a) {
         fmx::ErrorBlock err;
         uint32_t context = begun(*a.file, "z");
         EXPECT_NE(FM_BinaryData_AddFinish(*a.file, context, err), kErrorNone);
         EXPECT_EQ(streamsOf(*a.file), kUntouched);
         finish(*a.file, context);  // still open
         EXPECT_EQ(streamsOf(*a.file), (std::vector<std::string>{"FNAM:10", "FILE:3", "ZLIB:1"}));
         return err;
     }},
    {"FM_BinaryData_Remove",
     [](Armed& a) {
         fmx::ErrorBlock err;
         auto type = quad("FILE");
         EXPECT_FALSE(FM_BinaryData_Remove(*a.file, *type, err));
         EXPECT_EQ(streamsOf(*a.file), kUntouched);
         return err;
     }},
    {"FM_BinaryData_RemoveAll",
     [](Armed& a) {
         fmx::ErrorBlock err;
         FM_BinaryData_RemoveAll(*a.file, err);
         EXPECT_EQ(streamsOf(*a.file), kUntouched);
         return err;
     }},
    {"FM_BinaryData_GetFNAMData",
     [](Armed& a) {
         fmx::ErrorBlock err;
         auto name = hostText("kept");
         EXPECT_NE(FM_BinaryData_GetFNAMData(*a.file, *name, err), kErrorNone);
         EXPECT_EQ(utf8Of(*name), "kept");
         return err;
     }},
    {"FM_BinaryData_AddFNAMData",
     [](Armed& a) {
         fmx::ErrorBlock err;
         auto name = hostText("other.txt");
         EXPECT_NE(FM_BinaryData_AddFNAMData(*a.file, *name, err), kErrorNone);
         EXPECT_EQ(fileNameOf(*a.file), "a.txt");
         return err;
     }},
    {"FM_BinaryData_GetSIZEData",
     [](Armed& a) {
         fmx::ErrorBlock err;
         // This container has no SIZE stream, so a call that worked would write 0 and 0. Keeping 7
         // and 8 shows that a failed call does not touch the outputs.
         int16_t width = 7, height = 8;
         FM_BinaryData_GetSIZEData(*a.file, width, height, err);
         EXPECT_EQ(width, 7);
         EXPECT_EQ(height, 8);
         return err;
     }},
    {"FM_BinaryData_AddSIZEData",
     [](Armed& a) {
         fmx::ErrorBlock err;
         FM_BinaryData_AddSIZEData(*a.file, 1, 1, err);
         EXPECT_EQ(streamsOf(*a.file), kUntouched);
         return err;
     }},
    {"FM_DataVect_AtAsBinaryData",
     [](Armed& a) {
         fmx::ErrorBlock err, other;
         const fmx::BinaryData& binary = FM_DataVect_AtAsBinaryData(a.parameters.vect(), 0, err);
         // The parameter does hold a container, but a failed call still returns a reference that
         // can be used, to an empty one.
         EXPECT_EQ(FM_BinaryData_GetCount(binary, other), 0);
         return err;
     }},
    {"FM_Data_GetBinaryData",
     [](Armed& a) {
         fmx::ErrorBlock err, other;
         // Fetching the value goes through the other block, so that the armed call is the one
         // reported.
         const fmx::Data& data = FM_DataVect_At(a.parameters.vect(), 0, other);
         EXPECT_EQ(FM_BinaryData_GetCount(FM_Data_GetBinaryData(data, err), other), 0);
         return err;
     }},
    {"FM_Data_SetBinaryData",
     [](Armed& a) {
         fmx::ErrorBlock err;
         FM_Data_SetBinaryData(a.result.data(), *a.file, true, err);
         EXPECT_FALSE(a.result.hasContainer());
         return err;
     }},
    {"FM_ExprEnv_EvaluateGetFunction",
     [](Armed& a) {
         fmx::ErrorBlock err;
         // Here the failure shows twice, as the returned code and in the error block that the test
         // checks.
         EXPECT_EQ(FM_ExprEnv_EvaluateGetFunction(a.environment.env(), fmx::kGetDocumentsPath,
                                                  a.result.data(), err),
                   fmx::host::kErrorHostFailed);
         EXPECT_FALSE(a.result.hasText());
         return err;
     }},
    {"FM_ExprEnv_EvaluateConvertFromFileMakerPath",
     [](Armed& a) {
         fmx::ErrorBlock err;
         auto out = hostText("kept");
         EXPECT_EQ(FM_ExprEnv_EvaluateConvertFromFileMakerPath(a.environment.env(), *hostText("file:/x"),
                                                               fmx::kPathFormatPosix, *out, err),
                   fmx::host::kErrorHostFailed);
         EXPECT_EQ(utf8Of(*out), "kept");
         return err;
     }},
};

INSTANTIATE_TEST_SUITE_P(Operations, NewCallFailure, ::testing::ValuesIn(kHookCases),
                         [](const ::testing::TestParamInfo<HookCase>& param) {
                             // GoogleTest requires unique names made of letters, digits and
                             // underscores, which the operation names already are.
                             return std::string(param.param.operation);
                         });

}  // namespace
