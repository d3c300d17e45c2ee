// Which credentials a sign-in starts from, and the options refused before
// anything is fetched or sent.
#include "storage/credential_sources.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

namespace {

const char* const kTwoSources =
    "source=instance and a profile (profile=, credentialsfile=, configfile=) name two sources: give one.";
const char* const kInvalidImds =
    "Invalid imds: use http:// followed by 169.254.169.254, [fd00:ec2::254] or a loopback address, and an "
    "optional port.";

struct RefusalCase {
    const char* name;
    const char* keys;  // "keys": an access key and a secret are given; "": both empty
    const char* options;
    const char* message;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class SignInRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Every row is refused with code -4 before a request could go out: the
// addresses named are closed ports on this machine.
TEST_P(SignInRefusal, SaysWhichOptionAndSendsNothing) {
    const bool keys = std::string_view(GetParam().keys) == "keys";
    const SignInOutcome outcome = resolveSignIn(keys ? "AKID" : "", keys ? "secret" : "",
                                                parseOptions(std::string(GetParam().options)), {}, {}, "");
    EXPECT_EQ(outcome.message, GetParam().message);
    EXPECT_EQ(outcome.code, "-4");
    EXPECT_EQ(outcome.signIn.credentials, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SignInRefusal,
    ::testing::Values(
        RefusalCase{"UnknownSource", "", "source=env", "Invalid source: the only source is source=instance."},
        RefusalCase{"InstanceAndProfile", "", "source=instance;profile=dev",
                    kTwoSources},
        RefusalCase{"InstanceAndCredentialsFile", "", "source=instance;credentialsfile=/x",
                    kTwoSources},
        RefusalCase{"ImdsWithoutInstance", "", "imds=http://127.0.0.1:1", "imds= goes with source=instance."},
        RefusalCase{"ImdsElsewhere", "", "source=instance;imds=http://10.0.0.1",
                    kInvalidImds},
        RefusalCase{"ImdsOverHttps", "", "source=instance;imds=https://169.254.169.254",
                    kInvalidImds},
        RefusalCase{"TokenWithInstance", "", "source=instance;token=abc;imds=http://127.0.0.1:1",
                    "token= cannot go with source=instance: the instance's credentials bring their own."},
        RefusalCase{"RoleWithNothingToAssumeItWith", "", "assumerole=arn:aws:iam::1:role/r",
                    "assumerole= needs keys, a profile or source=instance to assume the role with."},
        RefusalCase{"RoleThatIsNoArn", "keys", "assumerole=role/r",
                    "Invalid assumerole: give the ARN of a role (arn:aws:iam::ACCOUNT:role/NAME)."},
        RefusalCase{"RoleWithABlank", "keys", "assumerole=arn:aws:iam::1:role/a b",
                    "Invalid assumerole: give the ARN of a role (arn:aws:iam::ACCOUNT:role/NAME)."},
        RefusalCase{"SessionNameTooShort", "keys", "assumerole=arn:aws:iam::1:role/r;sessionname=s",
                    "Invalid sessionname: use 2 to 64 letters, digits and + = , . @ _ -."},
        RefusalCase{"SessionNameWithASlash", "keys", "assumerole=arn:aws:iam::1:role/r;sessionname=a/b",
                    "Invalid sessionname: use 2 to 64 letters, digits and + = , . @ _ -."},
        RefusalCase{"ExternalIdWithABlank", "keys", "assumerole=arn:aws:iam::1:role/r;externalid=a b",
                    "Invalid externalid: use 2 to 1224 letters, digits and + = , . @ : / _ -."},
        RefusalCase{"DurationTooShort", "keys", "assumerole=arn:aws:iam::1:role/r;duration=899",
                    "Invalid duration: give whole seconds from 900 to 43200."},
        RefusalCase{"DurationTooLong", "keys", "assumerole=arn:aws:iam::1:role/r;duration=43201",
                    "Invalid duration: give whole seconds from 900 to 43200."},
        RefusalCase{"DurationNotWhole", "keys", "assumerole=arn:aws:iam::1:role/r;duration=900.5",
                    "Invalid duration: give whole seconds from 900 to 43200."},
        RefusalCase{"StsEndpointWithAPath", "keys", "assumerole=arn:aws:iam::1:role/r;stsendpoint=http://h/sts",
                    "Invalid stsendpoint: use http:// or https:// followed by a host and an optional port."}),
    [](const auto& row) { return std::string(row.param.name); });

// With keys, the options that name a source are not read, as before.
TEST(SignInSources, KeysGivenIgnoreTheSourceOptions) {
    const SignInOutcome outcome =
        resolveSignIn("AKID", "secret", parseOptions(std::string("source=env;profile=x;imds=ftp://x;token=t")), {}, {}, "");
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    const auto keys = outcome.signIn.credentials->current().value;
    EXPECT_EQ(keys.accessKeyId, "AKID");
    EXPECT_EQ(keys.sessionToken, "t");
    EXPECT_FALSE(outcome.signIn.credentials->renews());
    EXPECT_FALSE(readsProfile("AKID", "", parseOptions(std::string("profile=x"))));
}

TEST(SignInSources, NoKeysAndNoSourceAreTheEmptyKeysAsBefore) {
    const SignInOutcome outcome = resolveSignIn("", "", parseOptions(std::string("region=eu-west-1")), {}, {}, "");
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_FALSE(outcome.signIn.credentials->hasKeys());
    EXPECT_EQ(outcome.signIn.region, "eu-west-1");
}

class ProfileSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_folder / "credentials") << "[dev]\naws_access_key_id=AKIADEV\naws_secret_access_key=devSecret\n"
                                                   "aws_session_token=devToken\n";
        std::ofstream(m_folder / "config") << "[profile dev]\nregion=eu-central-1\nendpoint_url=http://127.0.0.1:7480\n";
    }
    SignInOutcome signIn(const std::string& options) const {
        return resolveSignIn("", "", parseOptions(options), {(m_folder / "credentials").string(), true},
                             {(m_folder / "config").string(), true}, "");
    }
    test_support::TempDir m_folder{"stv-profile-sign-in"};
};

TEST_F(ProfileSignIn, ProfileGivesKeysTokenRegionAndEndpoint) {
    const SignInOutcome outcome = signIn("profile=dev");
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    const auto keys = outcome.signIn.credentials->current().value;
    EXPECT_EQ(keys.accessKeyId, "AKIADEV");
    EXPECT_EQ(keys.secretKey, "devSecret");
    EXPECT_EQ(keys.sessionToken, "devToken");
    EXPECT_EQ(outcome.signIn.region, "eu-central-1");
    EXPECT_EQ(outcome.signIn.endpoint, "http://127.0.0.1:7480");
    EXPECT_FALSE(outcome.signIn.virtualAddressing);  // an endpoint's default
}

TEST_F(ProfileSignIn, OptionsWinOverTheProfile) {
    const SignInOutcome outcome =
        signIn("profile=dev;region=us-west-2;endpoint=http://127.0.0.1:5000;token=optionToken;addressing=virtual");
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_EQ(outcome.signIn.credentials->current().value.sessionToken, "optionToken");
    EXPECT_EQ(outcome.signIn.region, "us-west-2");
    EXPECT_EQ(outcome.signIn.endpoint, "http://127.0.0.1:5000");
    EXPECT_TRUE(outcome.signIn.virtualAddressing);
}

TEST_F(ProfileSignIn, ProfileThatCannotBeUsedIsCodeMinus4) {
    const SignInOutcome outcome = signIn("profile=prod");
    EXPECT_EQ(outcome.code, "-4");
    EXPECT_EQ(outcome.message.rfind("Profile prod is neither [prod] in ", 0), 0u) << outcome.message;
}

TEST(SignInSources, UnreachableMetadataServiceIsCodeMinus400NamingTheSource) {
    // Port 1 of this machine: nothing listens there.
    const SignInOutcome outcome =
        resolveSignIn("", "", parseOptions(std::string("source=instance;imds=http://127.0.0.1:1")), {}, {}, "");
    EXPECT_EQ(outcome.code, "-400");
    EXPECT_EQ(outcome.message.rfind("The credentials of source=instance could not be fetched: The instance metadata "
                                    "service at http://127.0.0.1:1 did not give a session token: ",
                                    0),
              0u)
        << outcome.message;
}

}  // namespace
