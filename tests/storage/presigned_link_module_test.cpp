// STVN_GetPresignedLink signed in to the scripted server: the link of each
// method, and every refusal; no request is ever sent for a link.
#include "scripted_server_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace storage_test {
namespace {

class PresignedLink : public ScriptedServerTest {
protected:
    std::string link(const std::string& method, std::vector<Value> more = {}) {
        std::vector<Value> parameters{text("docs"), text("a b.pdf"), text(method)};
        parameters.insert(parameters.end(), more.begin(), more.end());
        return call("STVN_GetPresignedLink", parameters);
    }
    void TearDown() override { EXPECT_EQ(m_server.requests().size(), 1u) << "a link sends nothing"; }
};

std::string queryValue(const std::string& link, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(link, match, std::regex("[?&]" + name + "=([^&]*)"))) return "none";
    return match[1];
}

struct LinkCase {
    const char* name;
    std::string method;
    std::vector<Value> more;
    const char* expires;
    const char* signedHeaders;
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

class Links : public PresignedLink, public testing::WithParamInterface<LinkCase> {};

TEST_P(Links, AreSignedForTheirMethodAndLifetime) {
    const std::string answer = link(GetParam().method, GetParam().more);
    EXPECT_EQ(answer.rfind(m_server.endpoint() + "/docs/a%20b.pdf?X-Amz-Algorithm=AWS4-HMAC-SHA256&", 0), 0u)
        << answer;
    EXPECT_EQ(queryValue(answer, "X-Amz-Expires"), GetParam().expires);
    EXPECT_EQ(queryValue(answer, "X-Amz-SignedHeaders"), GetParam().signedHeaders);
    EXPECT_EQ(StoragePlugin::instance().lastError(), (LastError{"Success", "0", "Initialization"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    testing::Values(LinkCase{"Get", "GET", {}, "604800", "host"},
                    LinkCase{"GetInLowerCase", "get", {number(15)}, "900", "host"},
                    LinkCase{"Head", "Head", {text("")}, "604800", "host"},
                    LinkCase{"Delete", "DELETE", {number(10079), text("")}, "604740", "host"},
                    LinkCase{"Put", "PUT", {number(50000)}, "604800", "host"},
                    LinkCase{"PutWithItsType", "put", {number(1), text("contenttype=application/pdf")}, "60",
                             "content-type%3Bhost"},
                    LinkCase{"PutWithAQuotedType", "PUT",
                             {text(""), text(" ContentType=\"text/csv; charset=utf-8\" ;")}, "604800",
                             "content-type%3Bhost"}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<Value> parameters;
    std::string message;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class Refusals : public PresignedLink, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, NameTheCause) {
    EXPECT_EQ(call("STVN_GetPresignedLink", GetParam().parameters), "!!ERROR!!");
    EXPECT_EQ(StoragePlugin::instance().lastError(), (LastError{GetParam().message, "-4", "GetPresignedLink"}));
}

const std::string kMethod = "The method must be GET, PUT, HEAD or DELETE.";
const std::string kExpiry = "Expiry must be a positive number of minutes.";

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        RefusalCase{"BlankBucket", {text(""), text("k"), text("GET")}, "Object bucket is blank or invalid."},
        RefusalCase{"BlankKey", {text("b"), text(""), text("GET")}, "Object key is blank or invalid."},
        RefusalCase{"LongKey", {text("b"), text(std::string(1025, 'k')), text("GET")},
                    "The object key is longer than S3 allows (1024 bytes of UTF-8)."},
        RefusalCase{"LongBucket", {text(std::string(256, 'b')), text("k"), text("PUT")},
                    "The bucket name is longer than 255 bytes."},
        RefusalCase{"PostMethod", {text("b"), text("k"), text("POST")}, kMethod},
        RefusalCase{"BlankMethod", {text("b"), text("k"), text("")}, kMethod},
        RefusalCase{"MethodWithBlank", {text("b"), text("k"), text("GET ")}, kMethod},
        RefusalCase{"ZeroMinutes", {text("b"), text("k"), text("GET"), number(0)}, kExpiry},
        RefusalCase{"NegativeMinutes", {text("b"), text("k"), text("PUT"), number(-5)}, kExpiry},
        RefusalCase{"MinutesNotANumber", {text("b"), text("k"), text("PUT"), text("soon")}, kExpiry},
        RefusalCase{"MalformedOptions", {text("b"), text("k"), text("PUT"), text(""), text("contenttype")},
                    "Option item 1 has no \"=\": write key=value."},
        RefusalCase{"TypeWithLineBreak",
                    {text("b"), text("k"), text("PUT"), text(""), text("contenttype=a\r\nx-amz-acl: public-read")},
                    "The value of \"contenttype\" holds a line break or other control character."},
        RefusalCase{"PutWithAcl", {text("b"), text("k"), text("PUT"), text(""), text("contenttype=a/b;acl=private")},
                    "The option \"acl\" cannot be used with a link: a PUT link takes contenttype only."},
        RefusalCase{"PutWithMetadata", {text("b"), text("k"), text("PUT"), text(""), text("meta-a=1")},
                    "The option \"meta-a\" cannot be used with a link: a PUT link takes contenttype only."},
        RefusalCase{"GetWithType", {text("b"), text("k"), text("GET"), text(""), text("contenttype=a/b")},
                    "The option \"contenttype\" cannot be used with a GET link, which takes no options."},
        RefusalCase{"DeleteWithFileName", {text("b"), text("k"), text("delete"), number(5), text("filename=a")},
                    "The option \"filename\" cannot be used with a DELETE link, which takes no options."},
        RefusalCase{"PutWithCompletionScript", {text("b"), text("k"), text("PUT"), text(""), text("script=Done")},
                    "The option \"script\" cannot be used with a link: a PUT link takes contenttype only."}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace storage_test
