/*
 * Checks the mapping between region names and bucket location constraints in three directions:
 * name to constant, constant to name, and region to the text a bucket creation sends. The first
 * and last run as tables, one test per row, while the second compares a few constants directly.
 * The two tables differ on purpose for unknown regions: GetRegion falls back to us_east_1, but
 * locationConstraintFor passes the name through.
 */
#include "storage/region.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using enum BucketLocationConstraint;

struct RegionCase {
    std::string name;
    BucketLocationConstraint constraint;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RegionCase. PrintToString puts quotes around the name, which keeps the empty row and the rows
// with a blank at one end readable in a failure.
void PrintTo(const RegionCase& row, std::ostream* out) { *out << testing::PrintToString(row.name); }

class GetRegionTable : public testing::TestWithParam<RegionCase> {};

TEST_P(GetRegionTable, MapsTheNameToItsConstraint) {
    EXPECT_EQ(GetRegion(GetParam().name), GetParam().constraint);
}

// The last two rows show that blanks are not trimmed: " eu-west-1" misses the table and gives
// us_east_1, not eu_west_1.
INSTANTIATE_TEST_SUITE_P(
    Names, GetRegionTable,
    testing::Values(RegionCase{"eu-west-1", eu_west_1}, RegionCase{"us-west-1", us_west_1},
                    RegionCase{"us-west-2", us_west_2}, RegionCase{"ap-south-1", ap_south_1},
                    RegionCase{"ap-southeast-1", ap_southeast_1},
                    RegionCase{"ap-southeast-2", ap_southeast_2},
                    RegionCase{"ap-northeast-1", ap_northeast_1},
                    RegionCase{"ap-northeast-2", ap_northeast_2},
                    RegionCase{"sa-east-1", sa_east_1}, RegionCase{"cn-north-1", cn_north_1},
                    RegionCase{"eu-central-1", eu_central_1}, RegionCase{"eu-west-3", eu_west_3},
                    RegionCase{"eu-west-2", eu_west_2}, RegionCase{"ca-central-1", ca_central_1},
                    RegionCase{"us-gov-west-1", us_gov_west_1},
                    RegionCase{"us-east-1", us_east_1}, RegionCase{"us-east-2", us_east_2},
                    RegionCase{"cn-northwest-1", cn_northwest_1},
                    // Case does not matter; anything outside the table is us-east-1.
                    RegionCase{"EU-CENTRAL-1", eu_central_1}, RegionCase{"", us_east_1},
                    RegionCase{"eu-north-1", us_east_1}, RegionCase{" eu-west-1", us_east_1},
                    RegionCase{"eu-west-1 ", us_east_1}));

TEST(LocationConstraintName, IsTheWireNameOfEveryConstant) {
    EXPECT_EQ(locationConstraintName(eu_west_1), "eu-west-1");
    EXPECT_EQ(locationConstraintName(us_gov_west_1), "us-gov-west-1");
    EXPECT_EQ(locationConstraintName(cn_northwest_1), "cn-northwest-1");
    EXPECT_EQ(locationConstraintName(us_east_1), "us-east-1");
}

// A row pairs the region a caller gives with the exact text expected back; an empty `sent` means
// that no constraint goes out.
struct ConstraintCase {
    std::string region;
    std::string sent;
};

void PrintTo(const ConstraintCase& row, std::ostream* out) { *out << testing::PrintToString(row.region); }

class LocationConstraintFor : public testing::TestWithParam<ConstraintCase> {};

// The result cannot be had by chaining GetRegion and locationConstraintName: "eu-north-1" would
// come out as "us-east-1" that way, while this row expects "eu-north-1".
TEST_P(LocationConstraintFor, IsWhatCreateBucketSends) {
    EXPECT_EQ(locationConstraintFor(GetParam().region), GetParam().sent);
}

// us-east-1 and the empty text send no constraint (S3 refuses an explicit
// us-east-1); names the table lacks go out lower-cased as they are.
INSTANTIATE_TEST_SUITE_P(Regions, LocationConstraintFor,
                         testing::Values(ConstraintCase{"", ""}, ConstraintCase{"us-east-1", ""},
                                         ConstraintCase{"US-EAST-1", ""},
                                         ConstraintCase{"eu-west-1", "eu-west-1"},
                                         ConstraintCase{"EU-West-1", "eu-west-1"},
                                         ConstraintCase{"eu-north-1", "eu-north-1"},
                                         ConstraintCase{"ME-SOUTH-1", "me-south-1"}));

}  // namespace
