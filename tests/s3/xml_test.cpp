#include "s3/xml.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace s3::xml;

std::string fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(STV_S3_TEST_DATA) / "xml" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- Which parser takes which document --------------------------------------

const std::map<std::string, std::function<bool(std::string_view)>> kParsers = {
    {"Error", [](std::string_view b) { return parseError(b).has_value(); }},
    {"ListAllMyBucketsResult", [](std::string_view b) { return parseListAllMyBucketsResult(b).has_value(); }},
    {"ListBucketResult", [](std::string_view b) { return parseListBucketResult(b).has_value(); }},
    {"InitiateMultipartUploadResult",
     [](std::string_view b) { return parseInitiateMultipartUploadResult(b).has_value(); }},
    {"CompleteMultipartUploadResult",
     [](std::string_view b) { return parseCompleteMultipartUploadResult(b).has_value(); }},
    {"CopyObjectResult", [](std::string_view b) { return parseCopyObjectResult(b).has_value(); }},
    {"ErrorResponse", [](std::string_view b) { return parseErrorResponse(b).has_value(); }},
    {"AssumeRoleResponse", [](std::string_view b) { return parseAssumeRoleResponse(b).has_value(); }},
};

struct KindCase {
    const char* file;
    const char* acceptedBy;  // "" : no parser may take it
};

void PrintTo(const KindCase& row, std::ostream* out) { *out << row.file; }

class DocumentKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(DocumentKind, OnlyItsOwnParserTakesIt) {
    const std::string body = fixture(GetParam().file);
    for (const auto& [name, parses] : kParsers) {
        EXPECT_EQ(parses(body), name == GetParam().acceptedBy) << GetParam().file << " by " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DocumentKind,
    ::testing::Values(KindCase{"list-buckets-two.xml", "ListAllMyBucketsResult"},
                      KindCase{"list-buckets-none.xml", "ListAllMyBucketsResult"},
                      KindCase{"list-objects-v2.xml", "ListBucketResult"},
                      KindCase{"list-objects-v2-last-page.xml", "ListBucketResult"},
                      KindCase{"list-objects-v2-bad-size.xml", ""},
                      KindCase{"error.xml", "Error"},
                      KindCase{"error-empty-message.xml", "Error"},
                      KindCase{"initiate-multipart.xml", "InitiateMultipartUploadResult"},
                      KindCase{"initiate-multipart-no-id.xml", ""},
                      KindCase{"complete-multipart.xml", "CompleteMultipartUploadResult"},
                      KindCase{"complete-multipart-empty-etag.xml", "CompleteMultipartUploadResult"},
                      KindCase{"copy-object-quoted.xml", "CopyObjectResult"},
                      KindCase{"copy-object-unquoted.xml", "CopyObjectResult"},
                      KindCase{"assume-role.xml", "AssumeRoleResponse"},
                      KindCase{"assume-role-no-token.xml", ""},
                      KindCase{"sts-error.xml", "ErrorResponse"},
                      KindCase{"malformed.xml", ""}),
    [](const ::testing::TestParamInfo<KindCase>& test) {
        std::string name = test.param.file;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(DocumentKind, BodiesThatAreNotS3XmlAreNothing) {
    for (const char* body : {"", "   ", "<html><body>Bad Gateway</body></html>", "NoSuchKey", "<Error>"}) {
        for (const auto& [name, parses] : kParsers) EXPECT_FALSE(parses(body)) << '"' << body << "\" by " << name;
    }
}

// A copy or a multipart completion can answer 200 OK and still fail: the
// body is then an Error document, which must read as an error, not a result.
TEST(ErrorBody, InsideASuccessAnswerIsRecognised) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
        "<Error><Code>InternalError</Code><Message>We encountered an internal error. Please try again.</Message>"
        "<RequestId>656c76696e6727732072657175657374</RequestId></Error>";
    EXPECT_FALSE(parseCopyObjectResult(body));
    EXPECT_FALSE(parseCompleteMultipartUploadResult(body));
    const std::optional<ErrorBody> error = parseError(body);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "InternalError");
}

// ---- What each parser reads -------------------------------------------------

TEST(ErrorBody, ReadsCodeMessageAndRequestId) {
    const ErrorBody error = parseError(fixture("error.xml")).value();
    EXPECT_EQ(error.code, "NoSuchKey");
    EXPECT_EQ(error.message, "The specified key does not exist.");
    EXPECT_EQ(error.requestId, "4442587FB7D0A2F9");
}

TEST(ErrorBody, KeepsAnEmptyMessageEmpty) {
    const ErrorBody error = parseError(fixture("error-empty-message.xml")).value();
    EXPECT_EQ(error.code, "NoSuchBucket");
    EXPECT_EQ(error.message, "");
    EXPECT_EQ(error.requestId, "tx00000a1b2c3d4e5f6-0065f1a2b3-1004-default");
}

TEST(StsAnswers, ErrorResponseReadsTheInnerError) {
    const ErrorBody error = parseErrorResponse(fixture("sts-error.xml")).value();
    EXPECT_EQ(error.code, "AccessDenied");
    EXPECT_EQ(error.message.rfind("User: arn:aws:iam::123456789012:user/fms is not authorized", 0), 0u);
    EXPECT_EQ(error.requestId, "4c5f2c41-1e5c-4d6f-9e1c-5b8b2f0b0e27");
}

TEST(StsAnswers, AssumeRoleReadsTheCredentialsAndTheirExpiry) {
    const RoleCredentials role = parseAssumeRoleResponse(fixture("assume-role.xml")).value();
    EXPECT_EQ(role.accessKeyId, "ASIAIOSFODNN7EXAMPLE");
    EXPECT_EQ(role.secretAccessKey, "wJalrXUtnFEMI/K7MDENG/bPxRfiCYzEXAMPLEKEY");
    EXPECT_EQ(role.sessionToken, "FQoGZXIvYXdzEXAMPLE+session/token=for+tests==");
    EXPECT_EQ(role.expiration, "2019-11-09T13:34:41Z");
}

TEST(ListAllMyBuckets, ReadsEveryBucketInOrder) {
    const std::vector<s3::Bucket> buckets = parseListAllMyBucketsResult(fixture("list-buckets-two.xml")).value();
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].name, "photos");
    EXPECT_EQ(buckets[0].creationDate, "2024-03-05T14:07:09.000Z");
    EXPECT_EQ(buckets[1].name, "backup-2024");
    EXPECT_EQ(buckets[1].creationDate, "2024-04-01T08:00:00.000Z");
}

TEST(ListAllMyBuckets, NoBucketsIsAnEmptyList) {
    EXPECT_TRUE(parseListAllMyBucketsResult(fixture("list-buckets-none.xml")).value().empty());
}

TEST(ListBucketResult, ReadsObjectsPrefixesAndTheNextPage) {
    const s3::ListObjectsV2Result page = parseListBucketResult(fixture("list-objects-v2.xml")).value();
    EXPECT_TRUE(page.isTruncated);
    EXPECT_EQ(page.nextContinuationToken, "1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=");
    EXPECT_EQ(page.commonPrefixes, (std::vector<std::string>{"2023/", "a b+c/"}));
    ASSERT_EQ(page.objects.size(), 3u);

    const s3::Object& owned = page.objects[0];
    EXPECT_EQ(owned.key, "Tom & Jerry <1> \"q\" 'a'.txt");
    EXPECT_EQ(owned.lastModified, "2024-03-05T14:07:09.000Z");
    EXPECT_EQ(owned.etag, "\"9b2cf535f27731c974343645a3985328\"");
    EXPECT_EQ(owned.size, 1048576);
    EXPECT_EQ(owned.storageClass, "STANDARD");
    EXPECT_TRUE(owned.hasOwner);
    EXPECT_EQ(owned.ownerId, "owner-id");
    EXPECT_EQ(owned.ownerDisplayName, "Owner Name");

    const s3::Object& empty = page.objects[1];
    EXPECT_EQ(empty.key, "line\rbreak");  // an escaped carriage return survives
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.storageClass, "");
    EXPECT_FALSE(empty.hasOwner);
    EXPECT_EQ(empty.ownerId, "");

    const s3::Object& large = page.objects[2];
    EXPECT_EQ(large.key, "  ");  // a key of blanks is still a key
    EXPECT_EQ(large.size, 6442450944);  // past 32 bits
    EXPECT_EQ(large.storageClass, "GLACIER");
}

TEST(ListBucketResult, ReadsAPrefixedNamespaceAndTheLastPage) {
    const s3::ListObjectsV2Result page = parseListBucketResult(fixture("list-objects-v2-last-page.xml")).value();
    EXPECT_FALSE(page.isTruncated);
    EXPECT_EQ(page.nextContinuationToken, "");
    EXPECT_TRUE(page.commonPrefixes.empty());
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_EQ(page.objects[0].key, "only.txt");
    EXPECT_EQ(page.objects[0].size, 3);
}

TEST(InitiateMultipartUpload, ReadsTheUploadId) {
    EXPECT_EQ(parseInitiateMultipartUploadResult(fixture("initiate-multipart.xml")).value(),
              "VXBsb2FkIElEIGZvciA2aWWpbmcncyBteS1tb3ZpZS5tMnRzIHVwbG9hZA");
}

TEST(CompleteMultipartUpload, ReadsTheEtagEvenWhenEmpty) {
    EXPECT_EQ(parseCompleteMultipartUploadResult(fixture("complete-multipart.xml")).value(),
              "\"3858f62230ac3c915f300c664312c11f-9\"");
    EXPECT_EQ(parseCompleteMultipartUploadResult(fixture("complete-multipart-empty-etag.xml")).value(), "");
}

TEST(CopyObject, ReadsTheEtagAsSent) {
    EXPECT_EQ(parseCopyObjectResult(fixture("copy-object-quoted.xml")).value(), "\"9b2cf535f27731c974343645a3985328\"");
    EXPECT_EQ(parseCopyObjectResult(fixture("copy-object-unquoted.xml")).value(), "9b2cf535f27731c974343645a3985328");
}

// ---- Request bodies ---------------------------------------------------------

// Reads the text of root/child back with a real parser: what S3 would see.
std::string textAfterParsing(const std::string& body, const char* root, const char* child) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(body.data(), body.size())) << body;
    return doc.child(root).child(child).child_value();
}

TEST(Escape, ReplacesEveryMarkupCharacter) {
    EXPECT_EQ(escape("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d&apos;e");
    EXPECT_EQ(escape("plain \xC3\xA4"), "plain \xC3\xA4");
}

TEST(CreateBucketConfiguration, IsTheExactS3Document) {
    EXPECT_EQ(createBucketConfiguration("eu-west-1"),
              "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
              "<LocationConstraint>eu-west-1</LocationConstraint></CreateBucketConfiguration>");
}

TEST(CreateBucketConfiguration, CarriesAnyTextUnchanged) {
    const std::string hostile = "x</LocationConstraint><Evil/>&amp;";
    EXPECT_EQ(textAfterParsing(createBucketConfiguration(hostile), "CreateBucketConfiguration", "LocationConstraint"),
              hostile);
}

TEST(CompleteMultipartUpload, ListsThePartsInOrderEscaped) {
    const std::string body = completeMultipartUpload({{1, "\"a1\""}, {2, "\"b<2>\""}});
    EXPECT_EQ(body,
              "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
              "<Part><PartNumber>1</PartNumber><ETag>&quot;a1&quot;</ETag></Part>"
              "<Part><PartNumber>2</PartNumber><ETag>&quot;b&lt;2&gt;&quot;</ETag></Part>"
              "</CompleteMultipartUpload>");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(body.data(), body.size()));
    const pugi::xml_node second = doc.child("CompleteMultipartUpload").child("Part").next_sibling("Part");
    EXPECT_STREQ(second.child("ETag").child_value(), "\"b<2>\"");
}

}  // namespace
