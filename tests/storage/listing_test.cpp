#include "storage/listing.h"

#include <gtest/gtest.h>

namespace {

struct MaxKeysCase {
    OptionalText text;
    int32_t maxKeys;
};

void PrintTo(const MaxKeysCase& row, std::ostream* out) { *out << testing::PrintToString(row.text); }

class MaxKeys : public testing::TestWithParam<MaxKeysCase> {};

TEST_P(MaxKeys, IsTheNumberAtTheStartOfTheText) {
    EXPECT_EQ(parseMaxKeys(GetParam().text), GetParam().maxKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MaxKeys,
    testing::Values(MaxKeysCase{std::nullopt, 1000}, MaxKeysCase{"", 1000},
                    MaxKeysCase{"2", 2}, MaxKeysCase{"25abc", 25}, MaxKeysCase{"abc", 0},
                    MaxKeysCase{" \t\n12", 12}, MaxKeysCase{"   ", 0}, MaxKeysCase{"+7", 7},
                    MaxKeysCase{"-3", -3}, MaxKeysCase{"0", 0}, MaxKeysCase{"- 3", 0},
                    MaxKeysCase{"1 000", 1}, MaxKeysCase{"3.9", 3},
                    MaxKeysCase{"2147483647", 2147483647},
                    MaxKeysCase{"2147483648", 2147483647},
                    MaxKeysCase{"99999999999999999999999", 2147483647},
                    MaxKeysCase{"-2147483648", -2147483647 - 1},
                    MaxKeysCase{"-99999999999999999999", -2147483647 - 1}));

}  // namespace
