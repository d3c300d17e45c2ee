// Reading the listing cache back by index, through the loaded plug-in, after
// a listing from the scripted server on 127.0.0.1: an index outside the
// list is refused, the last one is not.
#include "scripted_server_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace storage_test {
namespace {

const char* const kThreeKeys =
    "<ListBucketResult><IsTruncated>false</IsTruncated>"
    "<Contents><Key>a</Key><Size>1</Size></Contents>"
    "<Contents><Key>b</Key><Size>2</Size></Contents>"
    "<Contents><Key>c</Key><Size>3</Size></Contents>"
    "</ListBucketResult>";

const LastError kSuccess{"Success", "0", "Initialization"};
const LastError kOutOfBounds{"Index out of bounds.", "-4", "getPropertyForFolder"};

struct IndexCase {
    const char* name;
    int index;
    const char* answer;
    LastError error;
};

void PrintTo(const IndexCase& row, std::ostream* out) { *out << row.name; }

class ListingCacheIndex : public ScriptedServerTest, public testing::WithParamInterface<IndexCase> {};

TEST_P(ListingCacheIndex, OnlyAnIndexInsideTheListAnswers) {
    m_server.script({{200, kThreeKeys}});
    ASSERT_EQ(call("STVN_GetBucket", {text("b")}), "0") << StoragePlugin::instance().lastError();
    ASSERT_EQ(call("STVN_GetBucketProperty", {text("count"), number(0)}), "3");
    EXPECT_EQ(call("STVN_GetBucketProperty", {text("key"), number(GetParam().index)}), GetParam().answer);
    EXPECT_EQ(StoragePlugin::instance().lastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Table, ListingCacheIndex,
                         testing::Values(IndexCase{"First", 0, "a", kSuccess},
                                         IndexCase{"Last", 2, "c", kSuccess},
                                         IndexCase{"ExactlyTheSize", 3, "!!ERROR!!", kOutOfBounds},
                                         IndexCase{"OnePastTheSize", 4, "!!ERROR!!", kOutOfBounds},
                                         IndexCase{"Negative", -1, "!!ERROR!!", kOutOfBounds}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace storage_test
