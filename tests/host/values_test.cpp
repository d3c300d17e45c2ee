#include "host_fixture.h"

#include "fmx/handles.h"

#include <cmath>
#include <limits>

using fmx::host::Parameters;
using fmx::host::Result;
using fmx::host::toUtf8;
using fmx::host::Value;

namespace {

std::string textAt(const fmx::DataVect& vect, uint32_t index) {
    fmx::ErrorBlock err;
    const fmx::Text& text = FM_DataVect_AtAsText(vect, index, err);
    uint32_t size = FM_Text_GetSize(text, err);
    std::u16string units(size, u'\0');
    FM_Text_GetUnicode(text, units.data(), 0, size, err);
    return toUtf8(units);
}

struct Reading {
    Value value;
    std::string asText;
    int32_t asLong;
};

void PrintTo(const Reading& row, std::ostream* out) {
    *out << "reads as " << ::testing::PrintToString(fmx::host::toUtf16(row.asText));
}

class ParameterReading : public ::testing::TestWithParam<Reading> {};

// Every parameter reads as text and as number, whichever it was given as.
TEST_P(ParameterReading, TextAndNumberReadingsAgree) {
    Parameters parameters({GetParam().value});
    fmx::ErrorBlock err;
    EXPECT_EQ(textAt(parameters.vect(), 0), GetParam().asText);
    EXPECT_EQ(FM_FixPt_AsLong(FM_DataVect_AtAsNumber(parameters.vect(), 0, err), err),
              GetParam().asLong);
    const fmx::Data& data = FM_DataVect_At(parameters.vect(), 0, err);
    EXPECT_EQ(FM_FixPt_AsLong(FM_Data_GetAsNumber(data, err), err), GetParam().asLong);
    EXPECT_EQ(err.code, fmx::kNoError);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParameterReading,
    ::testing::Values(Reading{5.0, "5", 5}, Reading{2.5, "2.5", 2}, Reading{-7.9, "-7.9", -7},
                      Reading{0.1, "0.1", 0}, Reading{1e21, "1e+21", INT32_MAX},
                      Reading{-1e12, "-1e+12", INT32_MIN}, Reading{u"12abc", "12abc", 12},
                      Reading{u" -3.5x", " -3.5x", -3}, Reading{u".75", ".75", 0},
                      Reading{u"abc", "abc", 0}, Reading{u"inf", "inf", 0},
                      Reading{u"", "", 0}, Reading{u"\u00E9 1", "\xC3\xA9 1", 0}));

TEST(FixPt, NotANumberIsZero) {
    Parameters parameters({std::numeric_limits<double>::quiet_NaN()});
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_FixPt_AsLong(FM_DataVect_AtAsNumber(parameters.vect(), 0, err), err), 0);
}

TEST(DataVect, IndexOutOfRangeFailsWithEmptyValue) {
    Parameters parameters({u"only"});
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_DataVect_Size(parameters.vect(), err), 1u);
    const fmx::Text& text = FM_DataVect_AtAsText(parameters.vect(), 1, err);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_THROW(err.check("FM_DataVect_AtAsText"), std::exception);
    fmx::ErrorBlock again;
    EXPECT_EQ(FM_Text_GetSize(text, again), 0u);
    FM_DataVect_AtAsNumber(parameters.vect(), 7, again);
    EXPECT_EQ(again.code, fmx::kFailure);
    fmx::ErrorBlock third;
    FM_DataVect_At(parameters.vect(), 1, third);
    EXPECT_EQ(third.code, fmx::kFailure);
}

TEST(ResultValue, HoldsTheStoredTextLocaleAndType) {
    Result result;
    EXPECT_FALSE(result.hasText());
    fmx::TextUniquePtr text;
    fmx::LocaleUniquePtr locale(7);
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, "1.0.2.0", fmx::kEncodingNative, err);
    EXPECT_EQ(FM_Data_SetAsText(result.data(), *text, *locale, 3, err), 0);
    EXPECT_TRUE(result.hasText());
    EXPECT_EQ(result.utf8(), "1.0.2.0");
    EXPECT_EQ(result.text(), u"1.0.2.0");
    EXPECT_EQ(result.localeType(), 7);
    EXPECT_EQ(result.dataType(), 3);
    // The number reading follows the stored text.
    EXPECT_EQ(FM_FixPt_AsLong(FM_Data_GetAsNumber(result.data(), err), err), 1);
}

TEST(ResultValue, OwnLocaleOfAFreshResultIsTheSystemLocale) {
    Result result;
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Data_SetAsText(result.data(), *text, FM_Data_GetLocale(result.data(), err),
                      fmx::kDataTypeText, err);
    EXPECT_EQ(err.code, fmx::kNoError);
    EXPECT_TRUE(result.hasText());
    EXPECT_EQ(result.localeType(), fmx::kLocaleSystem);
}

}  // namespace
