#include "errors/svx_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <system_error>

namespace {

constexpr const char* kInitialText = "MESSAGE: Success\nCODE: 0\nSOURCE: Initialization";

TEST(SvxError, StartsWithTheInitialValuesAndFormatsThreeLines) {
    SvxError record;
    EXPECT_EQ(record.getError(), kInitialText);
    record.setError("Failed to list buckets", "-400", "UseCredentials");
    EXPECT_EQ(record.getError(), "MESSAGE: Failed to list buckets\nCODE: -400\nSOURCE: UseCredentials");
    record.clearError();
    EXPECT_EQ(record.getError(), kInitialText);
}

TEST(SvxError, CopiesAreIndependent) {
    SvxError original = SvxError::initWithData("m", "-4", "s");
    SvxError copy = SvxError::initWithError(original);
    original.setMessage("changed");
    EXPECT_EQ(copy.message(), "m");
    EXPECT_EQ(copy.code(), "-4");
    EXPECT_EQ(copy.source(), "s");

    SvxError target;
    target.setErrorWithError(copy);
    copy.clearError();
    EXPECT_EQ(target.getError(), "MESSAGE: m\nCODE: -4\nSOURCE: s");
}

TEST(SvxError, SingleFieldSettersLeaveTheOthers) {
    SvxError record;
    record.setCode("-17000");
    record.setSource("GetPresignedURL");
    EXPECT_EQ(record.getError(), "MESSAGE: Success\nCODE: -17000\nSOURCE: GetPresignedURL");
    record.setMessage("x");
    EXPECT_EQ(record.message(), "x");
}

struct PlatformCase {
    const char* name;
    SvxError (*record)(const std::error_code& error);  // how the record gets the error
    int value;
    const char* code;
    const char* message;
};

void PrintTo(const PlatformCase& row, std::ostream* out) { *out << row.name; }

SvxError madeWith(const std::error_code& error) { return SvxError::initWithSystemError(error); }

SvxError setOverAnother(const std::error_code& error) {
    SvxError record = SvxError::initWithData("a", "b", "c");
    record.setErrorWithSystemError(error);
    return record;
}

class PlatformError : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformError, GivesItsNumberItsWordsAndSourceError) {
    const SvxError record = GetParam().record(std::error_code(GetParam().value, std::system_category()));
    EXPECT_EQ(record.code(), GetParam().code);
    EXPECT_EQ(record.source(), "ERROR");
    EXPECT_EQ(record.message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlatformError,
    ::testing::Values(PlatformCase{"Made", &madeWith, EINTR, "4", "Interrupted system call"},
                      PlatformCase{"SetOverAnother", &setOverAnother, EINTR, "4", "Interrupted system call"},
                      PlatformCase{"NegativeCodeStaysSigned", &madeWith, -5, "-5", "Unknown error -5"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
