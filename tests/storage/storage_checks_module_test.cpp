// What the storage functions answer before they reach any server: the
// checks of a fresh engine, and the parameter-count checks.
#include "plugin_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storage_test {
namespace {

// One call that must fail, and the record it must leave. The label names the test as well, so it
// may hold only characters GoogleTest allows in test names.
struct FailureCase {
    std::string label;
    std::string function;
    std::vector<Value> parameters;
    // Message, code and source, in that order; all three are compared exactly.
    LastError expected;
};

// Makes GoogleTest print the label as the parameter's value instead of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& failure) {
    return out << failure.label;
}

class FreshEngineFailures : public testing::TestWithParam<FailureCase> {
protected:
    // The plug-in is one instance for the whole process, so a sign-in or listing left by an
    // earlier test would change what these calls answer.
    void SetUp() override { StoragePlugin::instance().restart(); }
};

// The returned text is the same for every failure, so only the record tells the causes apart. It
// is read right after the call, before another call can replace it.
TEST_P(FreshEngineFailures, AnswerErrorAndRecordTheCause) {
    StoragePlugin& plugin = StoragePlugin::instance();
    EXPECT_EQ(plugin.call(GetParam().function, GetParam().parameters), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(), GetParam().expected);
}

const std::string kNotAuthenticated = "System not authenticated.";
const std::string kInvalidModule = "Invalid module specified.";

// Many rows break more than one rule to fix which check comes first. CreateBucket with an empty
// name reports the missing authentication, not the name, and HeadObject does the same for the
// property "colour". For GetBucketProperty a blank name is reported first, then the empty cache,
// ahead of an unknown name or the index -1. Sources are spelled unevenly, as in
// "getPropertyForFolder" and "getPropertyforFolder", and callers may see either, so keep the
// spelling of each row.
INSTANTIATE_TEST_SUITE_P(
    Table, FreshEngineFailures,
    testing::Values(
        FailureCase{"EmptyService", "STVN_UseCredentials", {text(""), text("k"), text("s")},
                    {"Service cannot be empty or null.", "-4", "useCredentials"}},
        FailureCase{"ServiceWithTrailingBlank", "STVN_UseCredentials",
                    {text("s3 "), text("k"), text("s")}, {kInvalidModule, "-1000", "UseCredentials"}},
        FailureCase{"UnknownService", "STVN_UseCredentials",
                    {text("gcs"), text("k"), text("s"), text("region=eu-west-1")},
                    {kInvalidModule, "-1000", "UseCredentials"}},
        FailureCase{"EndpointWithPath", "STVN_UseCredentials",
                    {text("S3"), text("k"), text("s"), text("endpoint=http://127.0.0.1:1/x")},
                    {"Invalid endpoint: use http:// or https:// followed by a host and an "
                     "optional port.",
                     "-4", "UseCredentials"}},
        FailureCase{"UnknownAddressing", "STVN_UseCredentials",
                    {text("aws"), text("k"), text("s"),
                     text("endpoint=http://127.0.0.1:1;addressing=dns")},
                    {"Invalid addressing: use path or virtual.", "-4", "UseCredentials"}},
        // Nothing listens on port 1, so the test listing fails.
        FailureCase{"NoServiceAtEndpoint", "STVN_UseCredentials",
                    {text("S3"), text("k"), text("s"), text("endpoint=http://127.0.0.1:1")},
                    {"Failed to list buckets", "-400", "UseCredentials"}},
        FailureCase{"ListBeforeAuthentication", "STVN_ListAllBuckets", {},
                    {kInvalidModule, "-1000", "listFolders"}},
        FailureCase{"GetBucketBeforeAuthentication", "STVN_GetBucket", {text("b")},
                    {kInvalidModule, "-1000", "getBucket"}},
        FailureCase{"CreateBucketBeforeAuthentication", "STVN_CreateBucket", {text("")},
                    {kNotAuthenticated, "-400", "CreateFolder"}},
        FailureCase{"DeleteBucketBeforeAuthentication", "STVN_DeleteBucket", {text("b")},
                    {kNotAuthenticated, "-400", "DeleteFolder"}},
        FailureCase{"CopyBeforeAuthentication", "STVN_CopyObject",
                    {text(""), text("k"), text("b"), text("")}, {kNotAuthenticated, "-400", ""}},
        FailureCase{"DeleteObjectBeforeAuthentication", "STVN_DeleteObject",
                    {text("b"), text("k")}, {kNotAuthenticated, "-400", "DeleteObject"}},
        FailureCase{"PresignBeforeAuthentication", "STVN_GetPresignedURL",
                    {text(""), text("k"), number(0)},
                    {kNotAuthenticated, "-17000", "GetPresignedURL"}},
        FailureCase{"LinkBeforeAuthentication", "STVN_GetPresignedLink", {text(""), text("k"), text("POST")},
                    {kNotAuthenticated, "-17000", "GetPresignedLink"}},
        FailureCase{"HeadBeforeAuthentication", "STVN_HeadObject", {text(""), text(""), text("colour")},
                    {kNotAuthenticated, "-400", "HeadObject"}},
        FailureCase{"BlankPropertyName", "STVN_GetBucketProperty", {text(""), number(0)},
                    {"Property name cannot be blank or null.", "-4", "getPropertyForFolder"}},
        FailureCase{"PropertyOfEmptyCache", "STVN_GetBucketProperty", {text("Key"), number(0)},
                    {"No folder contents to access", "-4", "getPropertyforFolder"}},
        FailureCase{"UnknownPropertyOfEmptyCache", "STVN_GetBucketProperty",
                    {text("colour"), number(-1)},
                    {"No folder contents to access", "-4", "getPropertyforFolder"}}),
    [](const testing::TestParamInfo<FailureCase>& param) { return param.param.label; });

// These four properties describe the listing as a whole, so they answer even when it is empty,
// where "Key" and "size" fail. The mixed spelling of "COUNT" and "keys" shows that case is ignored
// in names.
TEST(EmptyListingCache, WholeCachePropertiesAnswerAndClearTheRecord) {
    StoragePlugin& plugin = StoragePlugin::instance();
    plugin.restart();
    // The record after a success equals this fixed value; its source is "Initialization", not the
    // function that was called.
    const LastError cleared{"Success", "0", "Initialization"};
    const std::vector<std::pair<std::string, std::string>> answers{
        {"COUNT", "0"}, {"keys", ""}, {"IsTruncated", "false"}, {"NextContinuationToken", ""}};
    for (const auto& [name, answer] : answers) {
        plugin.call("STVN_GetBucketProperty", {text(""), number(0)});  // leaves a failure behind
        // Index 7 is out of range for an empty cache, and the answer shows that it plays no part
        // here.
        EXPECT_EQ(plugin.call("STVN_GetBucketProperty", {text(name), number(7)}), answer) << name;
        EXPECT_EQ(plugin.lastError(), cleared) << name;
    }
}

// A function and a number of parameters it must reject.
struct CountCase {
    std::string function;
    size_t count;
};

// This table has no name generator, so its tests are numbered; this text, such as "STVN_GetBucket
// with 0", is what identifies a failing row.
std::ostream& operator<<(std::ostream& out, const CountCase& count) {
    return out << count.function << " with " << count.count;
}

class WrongCounts : public testing::TestWithParam<CountCase> {};

// A wrong count returns the error text but writes no record, unlike the failures in the table
// above. To prove that, the record is first filled with a known failure and must be unchanged
// afterwards.
TEST_P(WrongCounts, AnswerErrorAndLeaveTheRecordAlone) {
    StoragePlugin& plugin = StoragePlugin::instance();
    plugin.call("STVN_GetBucketProperty", {text("size"), number(0)});
    const LastError before = plugin.lastError();
    // Confirms that the preparing call did fail as planned. Without a restart here, the test
    // depends on the listing cache being empty, and a filled one would stop it at this point.
    ASSERT_EQ(before.source, "getPropertyforFolder");
    // Every parameter is the same text, as only the number of them matters.
    const std::vector<Value> parameters(GetParam().count, text("x"));
    EXPECT_EQ(plugin.call(GetParam().function, parameters), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(), before);
}

// The counts lie outside what each function accepts, on both sides where there are two.
// STVN_UseCredentials takes 3 or 4 in the rows further up, so 2 and 5 are tried;
// STVN_ListAllBuckets takes none, so 1 is already too many. A function that gains an optional
// parameter needs its upper row moved.
INSTANTIATE_TEST_SUITE_P(
    Table, WrongCounts,
    testing::Values(CountCase{"STVN_UseCredentials", 2}, CountCase{"STVN_UseCredentials", 5},
                    CountCase{"STVN_ListAllBuckets", 1}, CountCase{"STVN_GetBucket", 0},
                    CountCase{"STVN_GetBucket", 6}, CountCase{"STVN_GetBucketProperty", 1},
                    CountCase{"STVN_GetBucketProperty", 3}, CountCase{"STVN_CreateBucket", 0},
                    CountCase{"STVN_CreateBucket", 2}, CountCase{"STVN_DeleteBucket", 2},
                    CountCase{"STVN_CopyObject", 3}, CountCase{"STVN_CopyObject", 5},
                    CountCase{"STVN_DeleteObject", 1}, CountCase{"STVN_DeleteObject", 3},
                    CountCase{"STVN_GetPresignedURL", 1}, CountCase{"STVN_GetPresignedURL", 4},
                    CountCase{"STVN_HeadObject", 1}, CountCase{"STVN_HeadObject", 4},
                    CountCase{"STVN_GetPresignedLink", 2}, CountCase{"STVN_GetPresignedLink", 6}));

}  // namespace
}  // namespace storage_test
