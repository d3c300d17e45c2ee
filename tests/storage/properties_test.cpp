/*
 * Checks three text helpers against fixed examples: time conversion under a changed process time
 * zone, storage class naming and folder detection.
 */
#include "storage/properties.h"

#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LastModified, IsLocalTimeWithALiteralZ) {
    test_support::ScopedTimeZone zone("UTC0");
    EXPECT_EQ(localLastModified("2024-03-05T14:07:09.000Z"), "2024-03-05T14:07:09Z");
    // POSIX zone strings count west as positive, so -2:30 lies ahead of UTC: 23:50 becomes 02:20
    // on the next day.
    zone.use("<+0230>-2:30");
    EXPECT_EQ(localLastModified("2024-03-05T23:50:00.000Z"), "2024-03-06T02:20:00Z");
    // July falls under daylight time, four hours behind UTC, so 03:00 goes back to 23:00 on the
    // last day of June.
    zone.use("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(localLastModified("2024-07-01T03:00:00Z"), "2024-06-30T23:00:00Z");
}

TEST(LastModified, UnreadableTimeGivesTheEmptyText) {
    const test_support::ScopedTimeZone zone("UTC0");
    EXPECT_EQ(localLastModified(""), "");
    EXPECT_EQ(localLastModified("yesterday"), "");
}

TEST(StorageClass, FiveClassesByNameEveryOtherNotSet) {
    for (const char* named : {"STANDARD", "REDUCED_REDUNDANCY", "GLACIER", "STANDARD_IA",
                              "ONEZONE_IA"}) {
        EXPECT_EQ(storageClassText(named), named);
    }
    // Lower-case "standard" is here because the match respects case.
    for (const char* other : {"INTELLIGENT_TIERING", "DEEP_ARCHIVE", "OUTPOSTS", "GLACIER_IR",
                              "", "standard"}) {
        EXPECT_EQ(storageClassText(other), "NOT SET") << other;
    }
}

TEST(IsFolder, AnyDotAnywhereMakesAFile) {
    EXPECT_TRUE(isFolderKey("photos/"));
    EXPECT_TRUE(isFolderKey("README"));
    EXPECT_FALSE(isFolderKey("a.pdf"));
    EXPECT_FALSE(isFolderKey("v1.2/notes"));
}

}  // namespace
