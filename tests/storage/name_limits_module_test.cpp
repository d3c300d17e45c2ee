// Names past S3's limits are refused by every operation before anything is
// sent, against the scripted server on 127.0.0.1: it sees the sign-in's
// listing and nothing after it.
#include "scripted_server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storage_test {
namespace {

const std::string kLongBucket(256, 'b');
const std::string kLongKey(1025, 'k');
const std::string kMebibyteKey(1024 * 1024, 'k');
// 513 characters, 1026 bytes: the limit counts bytes.
std::string twoByteKey() {
    std::string key;
    for (int i = 0; i < 513; ++i) key += "é";
    return key;
}

struct LimitCase {
    std::string label;
    std::string function;
    std::vector<Value> parameters;
    std::string source;
    bool keyTooLong;  // else the bucket name
};

void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.label; }

class NameLimits : public ScriptedServerTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(NameLimits, AreRefusedBeforeSending) {
    EXPECT_EQ(call(GetParam().function, GetParam().parameters), "!!ERROR!!");
    const LastError expected{GetParam().keyTooLong ? "The object key is longer than S3 allows (1024 bytes of UTF-8)."
                                                   : "The bucket name is longer than 255 bytes.",
                             "-4", GetParam().source};
    EXPECT_EQ(StoragePlugin::instance().lastError(), expected);
    EXPECT_EQ(m_server.requests().size(), 1u);
}

const std::string kFile = "/etc/hostname";
// /proc takes no new file even from root: a check gone missing cannot write anywhere.
const std::string kDestination = "/proc/stv-name-limits/x.bin";

INSTANTIATE_TEST_SUITE_P(
    Table, NameLimits,
    testing::Values(
        LimitCase{"CreateBucket", "STVN_CreateBucket", {text(kLongBucket)}, "CreateFolder", false},
        LimitCase{"DeleteBucket", "STVN_DeleteBucket", {text(kLongBucket)}, "DeleteFolder", false},
        LimitCase{"GetBucket", "STVN_GetBucket", {text(kLongBucket)}, "GetFolder", false},
        LimitCase{"GetObjectBucket", "STVN_GetObject", {text(kLongBucket), text("k"), text(kDestination)}, "GetObject",
                  false},
        LimitCase{"GetObjectKey", "STVN_GetObject", {text("b"), text(kLongKey), text(kDestination)}, "GetObject", true},
        LimitCase{"PostObjectBucket", "STVN_PostObject", {text(kLongBucket), text("k"), text(kFile)}, "PostObject",
                  false},
        LimitCase{"PostObjectKey", "STVN_PostObject", {text("b"), text(kMebibyteKey), text(kFile)}, "PostObject",
                  true},
        LimitCase{"PostObjectKeyOfTwoByteLetters", "STVN_PostObject", {text("b"), text(twoByteKey()), text(kFile)},
                  "PostObject", true},
        LimitCase{"CopySourceBucket", "STVN_CopyObject", {text(kLongBucket), text("k"), text("b"), text("k")},
                  "copyObject", false},
        LimitCase{"CopyDestinationBucket", "STVN_CopyObject", {text("b"), text("k"), text(kLongBucket), text("k")},
                  "copyObject", false},
        LimitCase{"CopySourceKey", "STVN_CopyObject", {text("b"), text(kLongKey), text("b"), text("k")}, "copyObject",
                  true},
        LimitCase{"CopyDestinationKey", "STVN_CopyObject", {text("b"), text("k"), text("b"), text(kMebibyteKey)},
                  "copyObject", true},
        LimitCase{"DeleteObjectBucket", "STVN_DeleteObject", {text(kLongBucket), text("k")}, "DeleteObject", false},
        LimitCase{"DeleteObjectKey", "STVN_DeleteObject", {text("b"), text(kMebibyteKey)}, "DeleteObject", true},
        LimitCase{"PresignBucket", "STVN_GetPresignedURL", {text(kLongBucket), text("k")}, "GetPresignedURL", false},
        LimitCase{"PresignKey", "STVN_GetPresignedURL", {text("b"), text(kLongKey)}, "GetPresignedURL", true},
        LimitCase{"HeadBucket", "STVN_HeadObject", {text(kLongBucket), text("k")}, "HeadObject", false},
        LimitCase{"HeadKey", "STVN_HeadObject", {text("b"), text(kMebibyteKey), text("size")}, "HeadObject", true},
        LimitCase{"LinkBucket", "STVN_GetPresignedLink", {text(kLongBucket), text("k"), text("GET")},
                  "GetPresignedLink", false},
        LimitCase{"LinkKey", "STVN_GetPresignedLink", {text("b"), text(kMebibyteKey), text("PUT")},
                  "GetPresignedLink", true}),
    [](const auto& row) { return row.param.label; });

// At the limits themselves the request goes out as before.
TEST_F(ScriptedServerTest, NamesAtTheLimitsAreSent) {
    m_server.script({{204, ""}, {204, ""}});
    EXPECT_EQ(call("STVN_DeleteObject", {text(std::string(255, 'b')), text(std::string(1024, 'k'))}), "0")
        << StoragePlugin::instance().lastError();
    std::string twoByteLimit;
    for (int i = 0; i < 512; ++i) twoByteLimit += "é";
    EXPECT_EQ(call("STVN_DeleteObject", {text("b"), text(twoByteLimit)}), "0")
        << StoragePlugin::instance().lastError();
    EXPECT_EQ(m_server.requests().size(), 3u);
}

}  // namespace
}  // namespace storage_test
