#include "storage/folder_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Kind = KeyPlace::Kind;

TEST(FolderKeys, APrefixMeansAFolderOfTheBucket) {
    EXPECT_EQ(folderPrefix(""), "");
    EXPECT_EQ(folderPrefix("exports"), "exports/");
    EXPECT_EQ(folderPrefix("exports/"), "exports/");
    EXPECT_EQ(folderPrefix("a b/ü"), "a b/ü/");
}

TEST(FolderKeys, AFilesKeyIsThePrefixAndItsPath) {
    EXPECT_EQ(keyOfFile("exports/", "2024/März 1.pdf").key, "exports/2024/März 1.pdf");
    EXPECT_EQ(keyOfFile("", "a.txt").key, "a.txt");
    EXPECT_EQ(keyOfFile("p/", "caf\xe9.txt").refusal, "The file's name is not UTF-8, which S3 keys must be.");
    EXPECT_EQ(keyOfFile("p/", std::string(1023, 'n')).refusal,
              "The object key is longer than S3 allows (1024 bytes of UTF-8).");
    EXPECT_EQ(keyOfFile("p/", std::string(1022, 'n')).key.size(), 1024u);
}

struct PlaceCase {
    const char* name;
    const char* key;
    const char* prefix;
    Kind kind;
    const char* path;  // kFile: where it goes
};

void PrintTo(const PlaceCase& row, std::ostream* out) { *out << row.name; }

class KeyPlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(KeyPlaces, AreAFileBeneathTheFolderOrNoneAtAll) {
    const KeyPlace place = placeOfKey(GetParam().key, GetParam().prefix);
    EXPECT_EQ(place.kind, GetParam().kind) << place.reason;
    EXPECT_EQ(place.path, GetParam().path);
    EXPECT_EQ(place.reason.empty(), place.kind == Kind::kFile);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyPlaces,
    testing::Values(PlaceCase{"FileUnderThePrefix", "exports/2024/a b.pdf", "exports/", Kind::kFile, "2024/a b.pdf"},
                    PlaceCase{"WholeBucket", "a/b/c", "", Kind::kFile, "a/b/c"},
                    PlaceCase{"DotsInsideANameAreNames", "p/..a/b../.c", "p/", Kind::kFile, "..a/b../.c"},
                    PlaceCase{"ThePrefixsOwnMarker", "exports/", "exports/", Kind::kFolderMarker, ""},
                    PlaceCase{"AFolderMarker", "exports/empty/", "exports/", Kind::kFolderMarker, ""},
                    PlaceCase{"ParentNamesLeadOut", "a/../../x", "", Kind::kRefused, ""},
                    PlaceCase{"ParentNameAfterThePrefix", "p/../x", "p/", Kind::kRefused, ""},
                    PlaceCase{"OnlyAParentName", "p/..", "p/", Kind::kRefused, ""},
                    PlaceCase{"ADotName", "p/./x", "p/", Kind::kRefused, ""},
                    PlaceCase{"AbsoluteKey", "/etc/passwd", "", Kind::kRefused, ""},
                    PlaceCase{"AbsoluteAfterThePrefix", "p//etc/passwd", "p/", Kind::kRefused, ""},
                    PlaceCase{"EmptyNameInside", "p/a//b", "p/", Kind::kRefused, ""},
                    PlaceCase{"MarkerWithAParentName", "p/../", "p/", Kind::kRefused, ""},
                    PlaceCase{"MarkerWithAnEmptyName", "p/a//", "p/", Kind::kRefused, ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
