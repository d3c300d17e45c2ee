// Profiles of the AWS tools' shared files: the sections and settings read,
// and the messages of a profile that cannot be used.
#include "storage/aws_profile.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>

// Found by the test's printer beside the type; the secrets are shown by size.
void PrintTo(const ProfileSettings& settings, std::ostream* out) {
    *out << "{" << settings.accessKeyId << ", secret of " << settings.secretKey.size() << " bytes, token of "
         << settings.sessionToken.size() << " bytes, " << settings.region << ", " << settings.endpointUrl << "}";
}

namespace {

// Shaped like the files `aws configure` writes, with the liberties the
// format allows: comments, blanks around "=", keys in capitals, nested
// settings, Windows line ends, a setting the plug-in must not act on.
const char* const kCredentials =
    "# written by aws configure\n"
    "[default]\n"
    "aws_access_key_id = AKIADEFAULT\n"
    "aws_secret_access_key=defaultSecret\n"
    "\n"
    "; the team's deploy user\r\n"
    "[  deploy ]\r\n"
    "AWS_ACCESS_KEY_ID   =   AKIADEPLOY  \r\n"
    "aws_secret_access_key = deploy/Secret+with=signs\r\n"
    "aws_session_token = FQoGZXIvYXdzDeployToken==\r\n"
    "credential_process = /bin/sh -c 'touch /tmp/never-run'\r\n"
    "[empty]\n"
    "region = eu-west-1\n";

const char* const kConfig =
    "[default]\n"
    "region = us-west-2\n"
    "[profile deploy]\n"
    "region = eu-central-1\n"
    "endpoint_url = HTTP://127.0.0.1:7480/\n"
    "s3 =\n"
    "  addressing_style = path\n"
    "  region = nested-is-not-read\n"
    "[profile config-only]\n"
    "aws_access_key_id = AKIACONFIG\n"
    "aws_secret_access_key = configSecret\n"
    "[profile bad-endpoint]\n"
    "aws_access_key_id = AKIABAD\n"
    "aws_secret_access_key = badSecret\n"
    "endpoint_url = ftp://example.com/path\n";

struct SectionCase {
    const char* name;
    const char* text;
    const char* section;
    std::optional<ProfileSettings> settings;
};

void PrintTo(const SectionCase& row, std::ostream* out) { *out << row.name; }

class Section : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Section, ReadsTheFiveSettingsOfOneSection) {
    EXPECT_EQ(readSection(GetParam().text, GetParam().section), GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Section,
    ::testing::Values(
        SectionCase{"Default", kCredentials, "default", ProfileSettings{"AKIADEFAULT", "defaultSecret", "", "", ""}},
        SectionCase{"BlanksCapitalsAndCrLf", kCredentials, "deploy",
                    ProfileSettings{"AKIADEPLOY", "deploy/Secret+with=signs", "FQoGZXIvYXdzDeployToken==", "", ""}},
        SectionCase{"NestedSettingsPassedOver", kConfig, "profile deploy",
                    ProfileSettings{"", "", "", "eu-central-1", "HTTP://127.0.0.1:7480/"}},
        SectionCase{"FoldedBlanksInTheBrackets", "[profile   dev]\nregion=r\n", "profile dev",
                    ProfileSettings{"", "", "", "r", ""}},
        SectionCase{"ConfigNameIsNotACredentialsName", kConfig, "deploy", std::nullopt},
        SectionCase{"Missing", kCredentials, "nobody", std::nullopt},
        SectionCase{"CommentedOutSection", "#[dev]\n;[dev]\n", "dev", std::nullopt},
        SectionCase{"SectionGivenTwiceTakesTheLastValue", "[a]\nregion=1\n[b]\n[a]\nregion=2\n", "a",
                    ProfileSettings{"", "", "", "2", ""}},
        SectionCase{"EmptyText", "", "default", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        write("credentials", kCredentials);
        write("config", kConfig);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }
    std::string path(const std::string& name) const { return (m_folder / name).string(); }
    LoadedProfile load(const std::string& name, bool named = false) const {
        return loadProfile(name, {path("credentials"), named}, {path("config"), named});
    }

    test_support::TempDir m_folder{"stv-profiles"};
};

TEST_F(Profiles, CredentialsFileWinsAndTheConfigAddsRegionAndEndpoint) {
    const LoadedProfile deploy = load("deploy");
    ASSERT_TRUE(deploy.ok()) << deploy.error;
    EXPECT_EQ(deploy.settings, (ProfileSettings{"AKIADEPLOY", "deploy/Secret+with=signs", "FQoGZXIvYXdzDeployToken==",
                                                "eu-central-1", "http://127.0.0.1:7480"}));
    const LoadedProfile fallback = load("default");
    EXPECT_EQ(fallback.settings, (ProfileSettings{"AKIADEFAULT", "defaultSecret", "", "us-west-2", ""}));
    EXPECT_EQ(load("config-only").settings.accessKeyId, "AKIACONFIG");
}

TEST_F(Profiles, DefaultFileThatIsMissingIsPassedOver) {
    std::filesystem::remove(m_folder / "config");
    const LoadedProfile deploy = load("deploy");
    ASSERT_TRUE(deploy.ok()) << deploy.error;
    EXPECT_EQ(deploy.settings.region, "");
}

struct RefusalCase {
    const char* name;
    const char* profile;
    const char* removed;  // a file taken away first ("" none)
    bool named;
    const char* message;  // CREDENTIALS and CONFIG stand for the paths
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class ProfileRefusal : public Profiles, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProfileRefusal, NamesTheProfileAndTheFilesAndNoValue) {
    if (*GetParam().removed) std::filesystem::remove(m_folder / GetParam().removed);
    const LoadedProfile loaded = load(GetParam().profile, GetParam().named);
    std::string expected = GetParam().message;
    for (const auto& [mark, name] : {std::pair{"CREDENTIALS", "credentials"}, std::pair{"CONFIG", "config"}}) {
        for (size_t at = expected.find(mark); at != std::string::npos; at = expected.find(mark)) {
            expected.replace(at, std::string_view(mark).size(), path(name));
        }
    }
    EXPECT_EQ(loaded.error, expected);
    for (const char* secret : {"defaultSecret", "Secret+with", "DeployToken", "configSecret", "badSecret", "ftp://"}) {
        EXPECT_EQ(loaded.error.find(secret), std::string::npos) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRefusal,
    ::testing::Values(
        RefusalCase{"NoSuchProfile", "nobody", "", false,
                    "Profile nobody is neither [nobody] in CREDENTIALS nor [profile nobody] in CONFIG."},
        RefusalCase{"OnlyTheConfigHoldsItWithoutKeys", "default", "credentials", false,
                    "Profile default has no aws_access_key_id and aws_secret_access_key in CONFIG."},
        RefusalCase{"NamedFileMissing", "deploy", "config", true, "Profile deploy: the file CONFIG does not exist."},
        RefusalCase{"WithoutKeys", "empty", "", false,
                    "Profile empty has no aws_access_key_id and aws_secret_access_key in CREDENTIALS."},
        RefusalCase{"BadEndpoint", "bad-endpoint", "", false,
                    "Profile bad-endpoint: the endpoint_url in CONFIG is not http:// or https:// followed by a host "
                    "and an optional port."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Profiles, BothDefaultFilesMissingNamesBoth) {
    std::filesystem::remove(m_folder / "credentials");
    std::filesystem::remove(m_folder / "config");
    EXPECT_EQ(load("deploy").error, "Profile deploy is neither [deploy] in " + path("credentials") +
                                        " nor [profile deploy] in " + path("config") + ".");
}

TEST_F(Profiles, UnreadableFilesAreRefusedSayingWhy) {
    std::filesystem::create_directory(m_folder / "folder");
    EXPECT_EQ(loadProfile("deploy", {path("folder"), true}, {path("config"), false}).error,
              "Profile deploy: the file " + path("folder") + " cannot be read (not a regular file).");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(loadProfile("deploy", {path("fifo"), true}, {path("config"), false}).error,
              "Profile deploy: the file " + path("fifo") + " cannot be read (not a regular file).");
    write("huge", std::string(kMaxProfileFileBytes + 1, '#'));
    EXPECT_EQ(loadProfile("deploy", {path("huge"), true}, {path("config"), false}).error,
              "Profile deploy: the file " + path("huge") + " cannot be read (larger than 1 MiB).");
    if (::geteuid() != 0) {  // root reads whatever the mode says
        ::chmod(path("credentials").c_str(), 0);
        EXPECT_EQ(load("deploy").error,
                  "Profile deploy: the file " + path("credentials") + " cannot be read (Permission denied).");
    }
}

}  // namespace
