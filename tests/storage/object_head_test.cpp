#include "storage/object_head.h"

#include <gtest/gtest.h>

#include <string>

namespace {

s3::ObjectInfo report() {
    s3::ObjectInfo object;
    object.contentLength = 12345;
    object.etag = "\"9dd4e461268c8034f5c8564e155c67a6\"";
    object.contentType = "application/pdf";
    object.lastModified = "Tue, 05 Mar 2024 14:07:09 GMT";
    object.metadata = {{"author", "Ann \"Q\" O'Neil\\x"}, {"case-id", "A-17"}};
    return object;
}

TEST(HeadJson, DescribesTheObjectInOrder) {
    EXPECT_EQ(headJson(report()),
              R"({"exists":true,"size":12345,"etag":"\"9dd4e461268c8034f5c8564e155c67a6\"",)"
              R"("contentType":"application/pdf","lastModified":"2024-03-05T14:07:09Z",)"
              R"("storageClass":"STANDARD","serverSideEncryption":"",)"
              R"("metadata":{"author":"Ann \"Q\" O'Neil\\x","case-id":"A-17"}})");
}

TEST(HeadJson, NamesTheClassAndEncryptionServersSend) {
    s3::ObjectInfo object;
    object.storageClass = "STANDARD_IA";
    object.serverSideEncryption = "aws:kms";
    object.metadata = {{"note", "line\none \x01"}};
    EXPECT_EQ(headJson(object),
              R"({"exists":true,"size":0,"etag":"","contentType":"","lastModified":"",)"
              R"("storageClass":"STANDARD_IA","serverSideEncryption":"aws:kms",)"
              R"("metadata":{"note":"line\none \u0001"}})");
}

TEST(HeadJson, AMissingObjectOnlyDoesNotExist) { EXPECT_EQ(headJson(std::nullopt), R"({"exists":false})"); }

struct PropertyCase {
    const char* name;
    const char* property;
    std::string present;  // of report()
    std::string missing;  // of no object
};

void PrintTo(const PropertyCase& row, std::ostream* out) { *out << row.name; }

class HeadProperties : public testing::TestWithParam<PropertyCase> {};

TEST_P(HeadProperties, AnswerTheirText) {
    const auto property = headPropertyNamed(GetParam().property);
    ASSERT_TRUE(property) << GetParam().property;
    EXPECT_EQ(headText(*property, report()), GetParam().present);
    EXPECT_EQ(headText(*property, std::nullopt), GetParam().missing);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeadProperties,
    testing::Values(PropertyCase{"Exists", "exists", "1", "0"},
                    PropertyCase{"ExistsUpperCase", "EXISTS", "1", "0"},
                    PropertyCase{"Size", "Size", "12345", ""},
                    PropertyCase{"ETag", "eTag", "\"9dd4e461268c8034f5c8564e155c67a6\"", ""},
                    PropertyCase{"ContentType", "contentType", "application/pdf", ""},
                    PropertyCase{"ContentTypeLowerCase", "contenttype", "application/pdf", ""},
                    PropertyCase{"LastModified", "LASTMODIFIED", "2024-03-05T14:07:09Z", ""},
                    PropertyCase{"StorageClassNotSent", "storageClass", "STANDARD", ""},
                    PropertyCase{"NoEncryption", "serverSideEncryption", "", ""},
                    PropertyCase{"Metadata", "metadata",
                                 R"({"author":"Ann \"Q\" O'Neil\\x","case-id":"A-17"})", ""},
                    PropertyCase{"MetadataValue", "meta-author", "Ann \"Q\" O'Neil\\x", ""},
                    PropertyCase{"MetadataValueAnyCase", "Meta-Case-ID", "A-17", ""},
                    PropertyCase{"MetadataValueNotThere", "meta-colour", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HeadProperties, OtherNamesAreNoProperty) {
    for (const char* name : {"", "colour", "meta-", "content type", " size", "metadata-author", "key"}) {
        EXPECT_FALSE(headPropertyNamed(name)) << name;
    }
}

struct DateCase {
    const char* name;
    const char* http;
    const char* iso;
};

void PrintTo(const DateCase& row, std::ostream* out) { *out << row.name; }

class HttpDates : public testing::TestWithParam<DateCase> {};

TEST_P(HttpDates, BecomeIsoUtc) { EXPECT_EQ(isoUtcFromHttpDate(GetParam().http), GetParam().iso); }

INSTANTIATE_TEST_SUITE_P(
    Table, HttpDates,
    testing::Values(DateCase{"Usual", "Tue, 05 Mar 2024 14:07:09 GMT", "2024-03-05T14:07:09Z"},
                    DateCase{"EndOfYear", "Thu, 31 Dec 2026 23:59:59 GMT", "2026-12-31T23:59:59Z"},
                    DateCase{"Midnight", "Mon, 01 Jan 2024 00:00:00 GMT", "2024-01-01T00:00:00Z"},
                    DateCase{"Empty", "", ""},
                    DateCase{"NoZone", "Tue, 05 Mar 2024 14:07:09", ""},
                    DateCase{"OtherZone", "Tue, 05 Mar 2024 14:07:09 CET", ""},
                    DateCase{"TextAfter", "Tue, 05 Mar 2024 14:07:09 GMTx", ""},
                    DateCase{"UnknownMonth", "Tue, 05 Mrz 2024 14:07:09 GMT", ""},
                    DateCase{"HourOutOfRange", "Tue, 05 Mar 2024 24:07:09 GMT", ""},
                    DateCase{"NegativeMinute", "Tue, 05 Mar 2024 14:-7:09 GMT", ""},
                    DateCase{"DayZero", "Tue, 00 Mar 2024 14:07:09 GMT", ""},
                    DateCase{"IsoAlready", "2024-03-05T14:07:09Z", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
