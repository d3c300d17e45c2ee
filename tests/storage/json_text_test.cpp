/*
 * Runs jsonString over a table of texts and compares the whole quoted result, covering the JSON
 * escapes, valid UTF-8 of one to four bytes, and malformed bytes.
 */
#include "storage/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct JsonCase {
    const char* name;
    std::string text;
    std::string json;
};

void PrintTo(const JsonCase& row, std::ostream* out) { *out << row.name; }

class JsonStrings : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, AreEscaped) { EXPECT_EQ(jsonString(GetParam().text), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(
    Table, JsonStrings,
    testing::Values(JsonCase{"Empty", "", "\"\""},
                    JsonCase{"Plain", "report 1.pdf", "\"report 1.pdf\""},
                    JsonCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                    JsonCase{"ShortControls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
                    JsonCase{"OtherControls", std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
                    JsonCase{"SlashStaysAsItIs", "a/b", "\"a/b\""},
                    JsonCase{"TwoByteLetters", "Zoë Ünïcødé", "\"Zoë Ünïcødé\""},
                    JsonCase{"ThreeByteLetters", "日本語", "\"日本語\""},
                    JsonCase{"FourByteLetter", "\xF0\x9F\x93\x84", "\"\xF0\x9F\x93\x84\""},
                    JsonCase{"Latin1Byte", "caf\xE9", "\"caf\\ufffd\""},
                    JsonCase{"CutSequence", "\xE6\x97", "\"\\ufffd\\ufffd\""},
                    JsonCase{"LoneContinuation", "a\x80z", "\"a\\ufffdz\""},
                    JsonCase{"OverlongSlash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
                    JsonCase{"OverlongThreeBytes", "\xE0\x80\xAF", "\"\\ufffd\\ufffd\\ufffd\""},
                    JsonCase{"Surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
                    JsonCase{"AboveUnicode", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
                    JsonCase{"NotALeadByte", "\xFF", "\"\\ufffd\""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
