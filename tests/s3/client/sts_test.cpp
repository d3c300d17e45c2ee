// STS AssumeRole against the scripted server: what goes out, what comes back.
#include "s3/sts.h"

#include <gtest/gtest.h>

#include "s3/sigv4.h"
#include "tests/s3/client/fault_server.h"

namespace s3_client_test {
namespace {

const char* const kAssumed =
    "<AssumeRoleResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><AssumeRoleResult><Credentials>"
    "<AccessKeyId>ASIAROLE</AccessKeyId><SecretAccessKey>roleSecret</SecretAccessKey>"
    "<SessionToken>roleToken</SessionToken><Expiration>2024-03-05T19:07:09Z</Expiration>"
    "</Credentials></AssumeRoleResult></AssumeRoleResponse>";
const char* const kDenied =
    "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code>"
    "<Message>Not authorized to perform sts:AssumeRole</Message></Error></ErrorResponse>";

const s3::sts::AssumeRoleRequest kRequest{"arn:aws:iam::123456789012:role/demo", "stratovane", "ext:/1", 900};
const s3::Credentials kBase{"AKIDBASE", "baseSecret", "baseToken"};

s3::sts::Service service(const FaultServer& server) { return {server.endpoint(), "eu-west-1", ""}; }

TEST(AssumeRole, SignedPostCarriesTheFormForTheStsScope) {
    FaultServer server;
    server.script({{200, kAssumed}});
    const auto assumed = s3::sts::assumeRole(kRequest, kBase, service(server));
    ASSERT_TRUE(assumed.ok()) << assumed.error.message;
    EXPECT_EQ(assumed.value.credentials.accessKeyId, "ASIAROLE");
    EXPECT_EQ(assumed.value.credentials.secretKey, "roleSecret");
    EXPECT_EQ(assumed.value.credentials.sessionToken, "roleToken");
    EXPECT_EQ(assumed.value.expiresAt, std::chrono::system_clock::from_time_t(1709665629));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/");
    EXPECT_EQ(sent.body,
              "Action=AssumeRole&Version=2011-06-15&RoleArn=arn%3Aaws%3Aiam%3A%3A123456789012%3Arole%2Fdemo"
              "&RoleSessionName=stratovane&DurationSeconds=900&ExternalId=ext%3A%2F1");
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(sent.header("x-amz-content-sha256"), s3::sigv4::sha256Hex(sent.body));
    EXPECT_EQ(sent.header("x-amz-security-token"), "baseToken");
    const std::string authorization = sent.header("authorization");
    EXPECT_NE(authorization.find("Credential=AKIDBASE/"), std::string::npos) << authorization;
    EXPECT_NE(authorization.find("/eu-west-1/sts/aws4_request"), std::string::npos) << authorization;
    EXPECT_NE(authorization.find("content-type;host;"), std::string::npos) << authorization;
    EXPECT_EQ(authorization.find("baseSecret"), std::string::npos);
}

TEST(AssumeRole, OptionalFieldsAreLeftOutWhenNotGiven) {
    EXPECT_EQ(s3::sts::requestBody({"arn:aws:iam::1:role/r", "s", "", std::nullopt}),
              "Action=AssumeRole&Version=2011-06-15&RoleArn=arn%3Aaws%3Aiam%3A%3A1%3Arole%2Fr&RoleSessionName=s");
}

TEST(AssumeRole, RefusalAnswersTheServicesCodeAndMessageAtOnce) {
    FaultServer server;
    server.script({{403, kDenied}, {200, kAssumed}});
    const auto assumed = s3::sts::assumeRole(kRequest, kBase, service(server));
    ASSERT_FALSE(assumed.ok());
    EXPECT_EQ(assumed.error.code, "AccessDenied");
    EXPECT_EQ(assumed.error.message, "Not authorized to perform sts:AssumeRole");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AssumeRole, RefusalWithAPlainErrorDocumentIsReadToo) {
    FaultServer server;
    server.script({{403, "<Error><Code>AccessDenied</Code><Message>Denied here</Message></Error>"}});
    EXPECT_EQ(s3::sts::assumeRole(kRequest, kBase, service(server)).error.message, "Denied here");
}

TEST(AssumeRole, TransientFailureIsRetried) {
    FaultServer server;
    server.script({{503, ""}, {200, kAssumed}});
    EXPECT_TRUE(s3::sts::assumeRole(kRequest, kBase, service(server)).ok());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(AssumeRole, AnswerWithoutCredentialsCannotBeRead) {
    FaultServer server;
    server.script({{200, "<AssumeRoleResponse/>"}});
    const auto assumed = s3::sts::assumeRole(kRequest, kBase, service(server));
    EXPECT_EQ(assumed.error.message, "The answer of STS could not be read.");
}

TEST(AssumeRole, AwsEndpointIsTheRegionsOwn) {
    EXPECT_EQ(s3::sts::awsEndpoint(""), "https://sts.us-east-1.amazonaws.com");
    EXPECT_EQ(s3::sts::awsEndpoint("eu-west-1"), "https://sts.eu-west-1.amazonaws.com");
    EXPECT_EQ(s3::sts::awsEndpoint("cn-north-1"), "https://sts.cn-north-1.amazonaws.com.cn");
}

}  // namespace
}  // namespace s3_client_test
