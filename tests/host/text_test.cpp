#include "fmx/handles.h"
#include "fmx/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using fmx::host::toUtf16;
using fmx::host::toUtf8;

namespace {

std::u16string unitsOf(const fmx::Text& text) {
    fmx::ErrorBlock err;
    uint32_t size = FM_Text_GetSize(text, err);
    std::u16string units(size, u'\0');
    FM_Text_GetUnicode(text, units.data(), 0, size, err);
    return units;
}

fmx::TextUniquePtr textOf(const std::u16string& units) {
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_AssignUnicode(*text, units.c_str(), err);
    return text;
}

struct RoundTrip {
    const char* utf8;
    std::u16string utf16;
};

void PrintTo(const RoundTrip& row, std::ostream* out) { *out << ::testing::PrintToString(row.utf16); }

class TextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TextRoundTrip, Utf8AndUtf16AreTheSameText) {
    EXPECT_EQ(toUtf16(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(toUtf8(GetParam().utf16), GetParam().utf8);
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, GetParam().utf8, fmx::kEncodingUTF8, err);
    EXPECT_EQ(unitsOf(*text), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextRoundTrip,
                         ::testing::Values(RoundTrip{"", u""}, RoundTrip{"Short", u"Short"},
                                           RoundTrip{"caf\xC3\xA9", u"caf\u00E9"},
                                           RoundTrip{"\xE2\x82\xAC 5", u"\u20AC 5"},
                                           RoundTrip{"a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},
                                           RoundTrip{"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}));

struct BrokenUtf8 {
    const char* bytes;
    std::u16string expected;
};

void PrintTo(const BrokenUtf8& row, std::ostream* out) { *out << ::testing::PrintToString(std::string(row.bytes)); }

class InvalidUtf8 : public ::testing::TestWithParam<BrokenUtf8> {};

TEST_P(InvalidUtf8, BecomesReplacementCharactersAndKeepsTheRest) {
    EXPECT_EQ(toUtf16(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, InvalidUtf8,
    ::testing::Values(BrokenUtf8{"\xFF", u"\uFFFD"},
                      BrokenUtf8{"a\xC3", u"a\uFFFD"},                  // cut at the end
                      BrokenUtf8{"\xE2\x82x", u"\uFFFDx"},              // cut in the middle
                      BrokenUtf8{"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
                      BrokenUtf8{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
                      BrokenUtf8{"\xF4\x90\x80\x80!", u"\uFFFD\uFFFD\uFFFD\uFFFD!"},  // past U+10FFFF
                      BrokenUtf8{"\x80\xC3\xA9", u"\uFFFD\u00E9"}));

TEST(TextEncoding, LoneSurrogateEncodesAsReplacementCharacter) {
    EXPECT_EQ(toUtf8(u"a\xD800" u"b\xDC00"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

struct OneByteCase {
    const char* name;
    int32_t encoding;
    const char* bytes;
    std::u16string text;
};

class OneByteEncoding : public ::testing::TestWithParam<OneByteCase> {};

// Bytes above 0x7F mean different letters in each; both read back the same.
TEST_P(OneByteEncoding, AssignsAndGivesBackTheSameBytes) {
    const OneByteCase& c = GetParam();
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, c.bytes, c.encoding, err);
    EXPECT_EQ(err.code, fmx::kNoError);
    EXPECT_EQ(unitsOf(*text), c.text);
    char buffer[16] = {};
    FM_Text_GetBytes(*text, buffer, sizeof buffer, 0, UINT32_MAX, c.encoding, err);
    EXPECT_STREQ(buffer, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, OneByteEncoding,
    ::testing::Values(OneByteCase{"MacRoman", fmx::kEncodingMacRoman, "caf\x8E \xDB", u"caf\u00E9 \u20AC"},
                      OneByteCase{"Latin1", fmx::kEncodingLatin1, "caf\xE9 \xA9", u"caf\u00E9 \u00A9"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TextEncoding, ACharacterAOneByteEncodingLacksBecomesAQuestionMark) {
    fmx::TextUniquePtr text = textOf(u"\u20AC\u4E2D");
    char buffer[8] = {};
    fmx::ErrorBlock err;
    FM_Text_GetBytes(*text, buffer, sizeof buffer, 0, UINT32_MAX, fmx::kEncodingLatin1, err);
    EXPECT_STREQ(buffer, "??");
    FM_Text_GetBytes(*text, buffer, sizeof buffer, 0, UINT32_MAX, fmx::kEncodingMacRoman, err);
    EXPECT_STREQ(buffer, "\xDB?");
}

TEST(TextEncoding, UnknownEncodingFailsAndLeavesTheText) {
    fmx::TextUniquePtr text = textOf(u"kept");
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, "new", 99, err);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_EQ(unitsOf(*text), u"kept");
}

struct BytesCase {
    uint32_t bufferSize;
    uint32_t position;
    uint32_t count;
    int32_t encoding;
    std::string expected;
};

void PrintTo(const BytesCase& row, std::ostream* out) {
    *out << row.count << " from " << row.position << " into " << row.bufferSize << " bytes, encoding " << row.encoding;
}

class GetBytes : public ::testing::TestWithParam<BytesCase> {};

// "a€😀": 1, 3 and 4 bytes in UTF-8; 1, 1 and 2 UTF-16 units. GetBytes keeps
// a byte for the terminator; GetBytesEx writes none and may fill the buffer.
TEST_P(GetBytes, CutsAtCharacterBoundaryAndTerminates) {
    const BytesCase& c = GetParam();
    fmx::TextUniquePtr text = textOf(u"a\u20AC\xD83D\xDE00");
    char buffer[32];
    std::memset(buffer, 'X', sizeof buffer);
    fmx::ErrorBlock err;
    FM_Text_GetBytes(*text, buffer, c.bufferSize, c.position, c.count, c.encoding, err);
    EXPECT_EQ(err.code, fmx::kNoError);
    const std::size_t written = c.expected.size();
    EXPECT_EQ(std::string(buffer, written), c.expected);
    EXPECT_EQ(buffer[written], '\0');
    for (std::size_t i = written + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'X') << i;
}

TEST(GetBytesEx, AnswersTheBytesWrittenWithoutATerminator) {
    fmx::TextUniquePtr text = textOf(u"a\u20AC\xD83D\xDE00");
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_Text_GetBytesEx(*text, buffer, 8, 0, 4, fmx::kEncodingUTF8, err), 8u);
    EXPECT_EQ(std::string(buffer, 8), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(FM_Text_GetBytesEx(*text, buffer, 7, 0, 4, fmx::kEncodingUTF8, err), 4u);
    EXPECT_EQ(std::string(buffer, 5), "a\xE2\x82\xAC" "X");
    EXPECT_EQ(FM_Text_GetBytesEx(*text, buffer, 8, 0, 4, 99, err), 0u);
    EXPECT_EQ(err.code, fmx::kFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, GetBytes,
    ::testing::Values(BytesCase{32, 0, 4, fmx::kEncodingUTF8, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      BytesCase{9, 0, 4, fmx::kEncodingNative, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      BytesCase{8, 0, 4, fmx::kEncodingUTF8, "a\xE2\x82\xAC"},
                      BytesCase{4, 0, 4, fmx::kEncodingUTF8, "a"},
                      BytesCase{1, 0, 4, fmx::kEncodingUTF8, ""},
                      BytesCase{5, 0, 4, fmx::kEncodingUTF8, "a\xE2\x82\xAC"},
                      BytesCase{32, 1, 1, fmx::kEncodingUTF8, "\xE2\x82\xAC"},
                      BytesCase{32, 2, 99, fmx::kEncodingUTF8, "\xF0\x9F\x98\x80"},
                      BytesCase{32, 9, 1, fmx::kEncodingUTF8, ""},
                      BytesCase{32, 0, 4, fmx::kEncodingMacRoman, "a\xDB?"},
                      BytesCase{3, 0, 4, fmx::kEncodingLatin1, "a?"}));

TEST(GetBytesBuffer, SizeZeroWritesNothing) {
    fmx::TextUniquePtr text = textOf(u"abc");
    char buffer[4] = {'X', 'X', 'X', 'X'};
    fmx::ErrorBlock err;
    FM_Text_GetBytes(*text, buffer, 0, 0, 3, fmx::kEncodingUTF8, err);
    EXPECT_EQ(std::string(buffer, 4), "XXXX");
}

struct FindCase {
    std::u16string text;
    std::u16string pattern;
    uint32_t start;
    uint32_t expected;
};

void PrintTo(const FindCase& row, std::ostream* out) {
    *out << ::testing::PrintToString(row.pattern) << " in " << ::testing::PrintToString(row.text) << " from "
         << row.start;
}

class TextFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(TextFind, AnswersFirstPositionFromStart) {
    fmx::TextUniquePtr text = textOf(GetParam().text);
    fmx::TextUniquePtr pattern = textOf(GetParam().pattern);
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_Text_Find(*text, *pattern, GetParam().start, err), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Finds, TextFind,
                         ::testing::Values(FindCase{u"Name(a)", u"(", 0, 4},
                                           FindCase{u"(a)(b)", u"(", 1, 3},
                                           FindCase{u"Name", u"(", 0, UINT32_MAX},
                                           FindCase{u"ab", u"b", 5, UINT32_MAX},
                                           FindCase{u"\xD83D\xDE00x", u"x", 0, 2}));

TEST(TextEdit, SetTextTakesThePartEvenFromItself) {
    fmx::TextUniquePtr text = textOf(u"Version Type");
    fmx::ErrorBlock err;
    FM_Text_SetText(*text, *text, 8, 4, err);
    EXPECT_EQ(unitsOf(*text), u"Type");
    FM_Text_SetText(*text, *text, 2, 100, err);
    EXPECT_EQ(unitsOf(*text), u"pe");
    FM_Text_SetText(*text, *text, 7, 1, err);
    EXPECT_EQ(unitsOf(*text), u"");
}

TEST(TextEdit, AppendTextAddsThePartEvenOfItself) {
    fmx::TextUniquePtr text = textOf(u"ab");
    fmx::ErrorBlock err;
    FM_Text_AppendText(*text, *text, 0, UINT32_MAX, err);
    EXPECT_EQ(unitsOf(*text), u"abab");
    FM_Text_AppendText(*text, *textOf(u"xyz"), 1, 1, err);
    EXPECT_EQ(unitsOf(*text), u"ababy");
}

TEST(TextEdit, AssignWithLengthTakesExactlyThoseBytes) {
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_AssignWithLength(*text, "a\0b\xC3\xA9z", 5, fmx::kEncodingUTF8, err);
    EXPECT_EQ(unitsOf(*text), std::u16string(u"a\0b\u00E9", 4));
}

TEST(TextEdit, DeleteTextRemovesUnitsAndStopsAtTheEnd) {
    fmx::TextUniquePtr text = textOf(u"Name(a;b)");
    fmx::ErrorBlock err;
    FM_Text_DeleteText(*text, 1, 2, err);
    EXPECT_EQ(unitsOf(*text), u"Ne(a;b)");
    FM_Text_DeleteText(*text, 2, UINT32_MAX, err);
    EXPECT_EQ(unitsOf(*text), u"Ne");
    FM_Text_DeleteText(*text, 5, 1, err);
    EXPECT_EQ(unitsOf(*text), u"Ne");
    EXPECT_EQ(err.code, fmx::kNoError);
}

}  // namespace
