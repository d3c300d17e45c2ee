// Named profiles of the shared credentials and config files that the AWS
// tools write (~/.aws/credentials and ~/.aws/config).
//
// A profile NAME is the section [NAME] of the credentials file and
// [profile NAME] of the config file; the default one is [default] in both
// (the config file's [profile default] also counts). Lines are "key = value"
// (blanks around "=" and at either end dropped, keys in any case); lines
// that start with "#" or ";" are comments; indented lines continue a nested
// setting and are passed over. Of all the settings only five are read:
// aws_access_key_id, aws_secret_access_key, aws_session_token, region and
// endpoint_url. Nothing else in the files is acted on: no command is ever
// run from them (credential_process), no single sign-on, no other profile
// (source_profile). A setting found in both files is taken from the
// credentials file.
//
// loadProfile reads the files (each a regular file of at most
// kMaxProfileFileBytes) and answers the settings, or an error message that
// names the profile and the files and never a value. A file named by the
// caller must be there; a default one may be missing as long as the other
// holds the profile. Callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t kMaxProfileFileBytes = 1024 * 1024;

struct ProfileSettings {
    std::string accessKeyId;
    std::string secretKey;
    std::string sessionToken;
    std::string region;
    std::string endpointUrl;
    bool operator==(const ProfileSettings&) const = default;
};

// The five settings of section `section` ("default", "profile name", matched
// with the blanks inside the brackets folded) in an INI text; nullopt
// when the text has no such section. A setting of a section given twice
// takes its last value.
std::optional<ProfileSettings> readSection(std::string_view text, std::string_view section);

struct ProfileFile {
    std::string path;
    bool named = false;  // given by the caller, so it must be there
};

struct LoadedProfile {
    ProfileSettings settings;
    std::string error;  // non-empty: the profile cannot be used
    bool ok() const { return error.empty(); }
};

// The profile's settings with its keys (access key ID and secret), from
// the two files.
LoadedProfile loadProfile(const std::string& name, const ProfileFile& credentials, const ProfileFile& config);
