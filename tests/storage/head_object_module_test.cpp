// STVN_HeadObject against the scripted server: what each header of the HEAD
// answer becomes, a missing object, and the failures.
#include "scripted_server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storage_test {
namespace {

using s3_client_test::ScriptedAnswer;

// The record a call leaves when it did not fail. Comparing all three parts also shows an error
// left behind by an earlier call.
const LastError kCleared{"Success", "0", "Initialization"};

// A HEAD answer carries no body; the server advertises the size of this one.
ScriptedAnswer headAnswer() {
    // The values are picked to be awkward in JSON: the ETag keeps its own quotes, the author holds
    // quotes and a backslash, and the note holds a lone Latin-1 byte, a control character and a
    // valid two-byte letter.
    return {200,
            std::string(42, 'x'),
            {{"ETag", "\"0123\""},
             {"Content-Type", "application/pdf"},
             {"Last-Modified", "Tue, 05 Mar 2024 14:07:09 GMT"},
             {"x-amz-storage-class", "GLACIER"},
             {"x-amz-server-side-encryption", "AES256"},
             {"X-Amz-Meta-Author", "Ann \"Q\" O'Neil \\ co"},
             {"x-amz-meta-note", "caf\xE9 \x01 \xC3\xBC"}}};
}

class HeadObject : public ScriptedServerTest {
protected:
    // The key has a blank, a slash and a non-ASCII letter, so that its encoding in the request can
    // be checked. The first extra parameter is the property asked for.
    std::string head(std::vector<Value> more = {}) {
        std::vector<Value> parameters{text("docs"), text("a b/r\xC3\xA9port.pdf")};
        parameters.insert(parameters.end(), more.begin(), more.end());
        return call("STVN_HeadObject", parameters);
    }
};

TEST_F(HeadObject, AnswersTheObjectAsJsonFromOneHeadRequest) {
    m_server.script({headAnswer()});
    EXPECT_EQ(head(),
              R"({"exists":true,"size":42,"etag":"\"0123\"","contentType":"application/pdf",)"
              R"("lastModified":"2024-03-05T14:07:09Z","storageClass":"GLACIER","serverSideEncryption":"AES256",)"
              R"("metadata":{"author":"Ann \"Q\" O'Neil \\ co","note":"caf\ufffd \u0001 ü"}})");
    EXPECT_EQ(StoragePlugin::instance().lastError(), kCleared);
    const auto requests = m_server.requests();
    // One request is on record before the call, as SendsNothing shows with its count of 1, so the
    // HEAD is at index 1.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "HEAD");
    // The blank and both UTF-8 bytes of the letter are escaped, while the slash inside the key
    // stays a path separator.
    EXPECT_EQ(requests[1].target, "/docs/a%20b/r%C3%A9port.pdf");
}

struct PropertyCase {
    const char* property;
    std::string answer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Failures then show the property instead of raw bytes.
void PrintTo(const PropertyCase& row, std::ostream* out) { *out << row.property; }

class HeadProperty : public HeadObject, public testing::WithParamInterface<PropertyCase> {};

TEST_P(HeadProperty, AnswersItsText) {
    m_server.script({headAnswer()});
    EXPECT_EQ(head({text(GetParam().property)}), GetParam().answer);
    EXPECT_EQ(m_server.requests().size(), 2u);
}

// Names match in any case, as SIZE and meta-AUTHOR show. A single property is answered as plain
// text without JSON escaping, except metadata, which stays a JSON object. A metadata name the
// object lacks gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadProperty,
    testing::Values(PropertyCase{"exists", "1"}, PropertyCase{"SIZE", "42"}, PropertyCase{"etag", "\"0123\""},
                    PropertyCase{"contenttype", "application/pdf"},
                    PropertyCase{"lastModified", "2024-03-05T14:07:09Z"}, PropertyCase{"storageclass", "GLACIER"},
                    PropertyCase{"serverSideEncryption", "AES256"},
                    PropertyCase{"metadata", R"({"author":"Ann \"Q\" O'Neil \\ co","note":"caf\ufffd \u0001 ü"})"},
                    PropertyCase{"meta-AUTHOR", "Ann \"Q\" O'Neil \\ co"}, PropertyCase{"meta-none", ""}),
    [](const auto& row) {
        // GoogleTest allows only letters, digits and underscores here, so meta-none becomes
        // meta_none.
        std::string name;
        for (const char c : std::string(row.param.property)) name += (c == '-') ? '_' : c;
        return name;
    });

// An empty Property field of the step asks for the whole object.
TEST_F(HeadObject, AnEmptyPropertyIsTheWholeObject) {
    m_server.script({headAnswer()});
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(head({text("")}).rfind(R"({"exists":true,"size":42,)", 0), 0u);
}

TEST_F(HeadObject, AMissingObjectIsNoFailure) {
    // One 404 for each of the three calls below. Only exists has a value for a missing object,
    // "0"; size is empty text.
    m_server.script({{404, ""}, {404, ""}, {404, ""}});
    EXPECT_EQ(head(), R"({"exists":false})");
    EXPECT_EQ(StoragePlugin::instance().lastError(), kCleared);
    EXPECT_EQ(head({text("exists")}), "0");
    EXPECT_EQ(head({text("size")}), "");
    EXPECT_EQ(StoragePlugin::instance().lastError(), kCleared);
}

TEST_F(HeadObject, ARefusalIsTheUsualFailure) {
    // The answer has no body to explain the refusal, so the expected message is made from the
    // status alone.
    m_server.script({{403, ""}});
    EXPECT_EQ(head({text("exists")}), "!!ERROR!!");
    EXPECT_EQ(StoragePlugin::instance().lastError(), (LastError{"Forbidden (HTTP 403)", "-400", "HeadObject"}));
}

TEST_F(HeadObject, NoServiceIsTheUsualFailure) {
    m_server.stop();
    EXPECT_EQ(head(), "!!ERROR!!");
    const LastError error = StoragePlugin::instance().lastError();
    EXPECT_EQ(error.code, "-400");
    EXPECT_EQ(error.source, "HeadObject");
    // The text for a failed connection is not pinned down, only that there is one.
    EXPECT_FALSE(error.message.empty());
}

struct RefusalCase {
    const char* name;
    std::vector<Value> parameters;
    LastError error;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class HeadRefusal : public ScriptedServerTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(HeadRefusal, SendsNothing) {
    EXPECT_EQ(call("STVN_HeadObject", GetParam().parameters), "!!ERROR!!");
    EXPECT_EQ(StoragePlugin::instance().lastError(), GetParam().error);
    // The count stays at the one request made before the call; a HEAD would make it 2.
    EXPECT_EQ(m_server.requests().size(), 1u);
}

const std::string kUnknownProperty =
    ": use exists, size, etag, contentType, lastModified, storageClass, serverSideEncryption, metadata or "
    "meta-NAME.";

// These refusals carry -4, while those that come from the request itself carry -400. A bare
// "meta-" names no entry and is treated like any unknown property.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadRefusal,
    testing::Values(
        RefusalCase{"BlankBucket", {text(""), text("k")}, {"Bucket ID is blank or invalid.", "-4", "HeadObject"}},
        RefusalCase{"BlankKey", {text("b"), text("")}, {"Object ID is blank or invalid.", "-4", "HeadObject"}},
        RefusalCase{"UnknownProperty", {text("b"), text("k"), text("colour")},
                    {"Unknown property \"colour\"" + kUnknownProperty, "-4", "HeadObject"}},
        RefusalCase{"MetaWithoutName", {text("b"), text("k"), text("meta-")},
                    {"Unknown property \"meta-\"" + kUnknownProperty, "-4", "HeadObject"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace storage_test
