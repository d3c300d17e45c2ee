// The input checks of an authenticated engine: blank names answer
// "!!ERROR!!" with the cause, before any request is made.
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace storage_test {
namespace {

// The label becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct InputCase {
    std::string label;
    std::string function;
    std::vector<Value> parameters;
    LastError expected;
};

void PrintTo(const InputCase& row, std::ostream* out) { *out << row.label; }

class InputChecks : public StorageServerTest, public testing::WithParamInterface<InputCase> {};

TEST_P(InputChecks, BlankInputIsRefusedWithItsCause) {
    // The answer is the same for each refusal, so only the error record tells which check stopped
    // the call.
    EXPECT_EQ(plugin().call(GetParam().function, GetParam().parameters), "!!ERROR!!");
    EXPECT_EQ(plugin().lastError(), GetParam().expected);
}

// The source in the record need not match the called function: STVN_CreateBucket reports
// CreateFolder, and STVN_DeleteBucket reports DeleteFolder.
const LastError kBlankBucketCreate{"Bucket ID is blank or invalid.", "-4", "CreateFolder"};
// The same record serves a blank source and a blank destination, so the message does not tell
// which of the two was blank.
const LastError kFolderMissing{"Source or destination folder ID is missing.", "-4", "copyObject"};
const LastError kObjectMissing{"Source or destination object ID is missing.", "-4", "copyObject"};

// The copy rows pass source bucket, source key, destination bucket and destination key, in that
// order. DeleteObjectBlankBucket leaves both names blank and expects the bucket's message, so
// there too the bucket is checked first. STVN_GetBucket stands apart with code -400 where the
// other rows have -4. The presign rows call with and without the third parameter, and the blank
// name is refused either way.
INSTANTIATE_TEST_SUITE_P(
    Table, InputChecks,
    testing::Values(
        InputCase{"CreateBucketEmpty", "STVN_CreateBucket", {text("")}, kBlankBucketCreate},
        InputCase{"DeleteBucketEmpty", "STVN_DeleteBucket", {text("")},
                  {"Bucket ID is blank or invalid.", "-4", "DeleteFolder"}},
        InputCase{"GetBucketEmpty", "STVN_GetBucket", {text(""), text("p")},
                  {"Bucket name/ID must be specified.", "-400", "GetFolder"}},
        InputCase{"CopyBlankSourceBucket", "STVN_CopyObject",
                  {text(""), text("k"), text("b"), text("k")}, kFolderMissing},
        // A blank bucket is reported before a blank key.
        InputCase{"CopyBlankSourceBucketAndDestinationKey", "STVN_CopyObject",
                  {text(""), text("k"), text("b"), text("")}, kFolderMissing},
        InputCase{"CopyBlankDestinationBucket", "STVN_CopyObject",
                  {text("b"), text("k"), text(""), text("k")}, kFolderMissing},
        InputCase{"CopyBlankSourceKey", "STVN_CopyObject",
                  {text("b"), text(""), text("b"), text("k")}, kObjectMissing},
        InputCase{"CopyBlankDestinationKey", "STVN_CopyObject",
                  {text("b"), text("k"), text("b"), text("")}, kObjectMissing},
        InputCase{"DeleteObjectBlankBucket", "STVN_DeleteObject", {text(""), text("")},
                  {"Bucket ID is blank or invalid.", "-4", "DeleteObject"}},
        InputCase{"DeleteObjectBlankKey", "STVN_DeleteObject", {text("b"), text("")},
                  {"Object ID is blank or invalid.", "-4", "DeleteObject"}},
        InputCase{"PresignBlankBucket", "STVN_GetPresignedURL", {text(""), text("k")},
                  {"Object bucket is blank or invalid.", "-4", "GetPresignedURL"}},
        InputCase{"PresignBlankKey", "STVN_GetPresignedURL", {text("b"), text(""), number(0)},
                  {"Object key is blank or invalid.", "-4", "GetPresignedURL"}}),
    [](const testing::TestParamInfo<InputCase>& param) { return param.param.label; });

}  // namespace
}  // namespace storage_test
