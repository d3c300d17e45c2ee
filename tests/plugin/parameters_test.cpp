// Parameter reading and BoolFromDV on values built by the host library.
#include "plugin/parameters.h"

#include "fmx/host.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using fmx::host::Parameters;
using fmx::host::Value;

TEST(Arguments, KeepsAbsentApartFromEmpty) {
    Parameters values({Value(u""), Value(u"b\u00e9\U0001F600")});
    Arguments arguments(values.vect());
    EXPECT_EQ(arguments.count(), 2u);
    ASSERT_TRUE(arguments.text(0).has_value());
    EXPECT_EQ(*arguments.text(0), "");
    EXPECT_EQ(*arguments.text(1), "b\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(arguments.text(2).has_value());
    EXPECT_FALSE(arguments.number(2).has_value());
}

TEST(Arguments, NumbersGiveTheirIntegerPartTowardZero) {
    Parameters values({Value(3.9), Value(-3.9), Value(u"12abc")});
    Arguments arguments(values.vect());
    EXPECT_EQ(arguments.number(0), 3);
    EXPECT_EQ(arguments.number(1), -3);
    EXPECT_EQ(arguments.number(2), 12);
}

struct BoolCase {
    const char* name;
    std::u16string text;
    bool expected;
};

void PrintTo(const BoolCase& row, std::ostream* out) { *out << row.name; }

class BoolFromDVCase : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BoolFromDVCase, ReadsTheWordsOfTruth) {
    Parameters values({Value(GetParam().text)});
    EXPECT_EQ(BoolFromDV(values.vect(), 0), GetParam().expected);
}

// A false word read as true deletes a file after its upload, so the false
// rows matter as much as the true ones.
INSTANTIATE_TEST_SUITE_P(
    Words, BoolFromDVCase,
    ::testing::Values(BoolCase{"LowerYes", u"yes", true}, BoolCase{"MixedOn", u"On", true},
                      BoolCase{"LowerY", u"y", true}, BoolCase{"One", u"1", true},
                      BoolCase{"UpperTrue", u"TRUE", true}, BoolCase{"MixedTrue", u"tRuE", true},
                      BoolCase{"YesWithLongS", u"ye\u017f", true},  // long s upper-cases to S
                      BoolCase{"LowerNo", u"no", false}, BoolCase{"UpperNo", u"NO", false},
                      BoolCase{"NoAfterABlank", u" no", false}, BoolCase{"LowerOff", u"off", false},
                      BoolCase{"LowerN", u"n", false}, BoolCase{"UpperN", u"N", false},
                      BoolCase{"UpperT", u"T", false}, BoolCase{"Zero", u"0", false},
                      BoolCase{"Two", u"2", false}, BoolCase{"LowerFalse", u"false", false},
                      BoolCase{"YesAfterABlank", u" yes", false},
                      BoolCase{"YesBeforeABlank", u"yes ", false}, BoolCase{"Empty", u"", false},
                      BoolCase{"OneWithAFraction", u"1.0", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BoolFromDV, IndexOutsideTheParametersIsFalse) {
    Parameters values({Value(u"yes")});
    EXPECT_FALSE(BoolFromDV(values.vect(), 1));
    EXPECT_FALSE(BoolFromDV(values.vect(), -1));
    Parameters none;
    EXPECT_FALSE(BoolFromDV(none.vect(), 0));
}

TEST(BoolFromDV, ANumberIsReadAsItsText) {
    Parameters values({Value(1.0), Value(2.0)});
    EXPECT_TRUE(BoolFromDV(values.vect(), 0));
    EXPECT_FALSE(BoolFromDV(values.vect(), 1));
}

}  // namespace
