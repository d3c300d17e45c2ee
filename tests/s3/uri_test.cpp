#include "s3/uri.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct EncodeCase {
    const char* name;
    std::string input;
    bool keepSlash;
    std::string expected;
};

void PrintTo(const EncodeCase& row, std::ostream* out) { *out << row.name; }

class UriEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UriEncode, EncodesByTheS3Rules) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(s3::uri::encode(c.input, c.keepSlash), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UriEncode,
    ::testing::Values(
        EncodeCase{"Unreserved", "AZaz09-_.~", false, "AZaz09-_.~"},
        EncodeCase{"Space", "my file.txt", true, "my%20file.txt"},
        EncodeCase{"Plus", "a+b", true, "a%2Bb"},
        EncodeCase{"Percent", "100%", true, "100%25"},
        EncodeCase{"AlreadyEncodedLooking", "a%20b", true, "a%2520b"},
        EncodeCase{"Question", "what?", true, "what%3F"},
        EncodeCase{"Hash", "#tag", true, "%23tag"},
        EncodeCase{"EqualsAmpersand", "k=v&x", true, "k%3Dv%26x"},
        EncodeCase{"SlashKeptInKeys", "photos/2024/a.jpg", true, "photos/2024/a.jpg"},
        EncodeCase{"SlashEncodedElsewhere", "photos/a.jpg", false, "photos%2Fa.jpg"},
        EncodeCase{"TwoByteUtf8", "\xC3\xA4", true, "%C3%A4"},
        EncodeCase{"ThreeByteUtf8", "\xE6\x97\xA5\xE6\x9C\xAC", true, "%E6%97%A5%E6%9C%AC"},
        EncodeCase{"DollarAndColon", "test$file:1", true, "test%24file%3A1"},
        EncodeCase{"ControlBytes", std::string("a\0\n\x7F", 4), true, "a%00%0A%7F"},
        // No path normalisation: ".." stays literal, and nothing of the key
        // can start a query or a fragment.
        EncodeCase{"CannotEscapePathOrQuery", "../a?x=1#f", true, "../a%3Fx%3D1%23f"},
        EncodeCase{"Empty", "", true, ""}),
    [](const ::testing::TestParamInfo<EncodeCase>& test) { return std::string(test.param.name); });

// RFC 3986's unreserved characters, written out rather than computed.
const std::string kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";

// Every byte either stays itself (unreserved, or "/" in a key) or becomes
// exactly "%XX" in upper-case hex naming that byte: so an encoded key never
// carries a "?", "#", "&", "=", space or a bare "%" into the request line.
TEST(UriEncodeAllBytes, EachByteStaysOrBecomesItsOwnEscape) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string input(1, static_cast<char>(byte));
        for (bool keepSlash : {false, true}) {
            const std::string out = s3::uri::encode(input, keepSlash);
            if (kUnreserved.find(static_cast<char>(byte)) != std::string::npos || (keepSlash && byte == '/')) {
                EXPECT_EQ(out, input) << "byte " << b;
                continue;
            }
            ASSERT_EQ(out.size(), 3u) << "byte " << b;
            EXPECT_EQ(out[0], '%');
            char expected[4];
            std::snprintf(expected, sizeof expected, "%%%02X", b);
            EXPECT_EQ(out, expected) << "byte " << b;
        }
    }
}

}  // namespace
