// Where the credentials of a sign-in come from.
//
// With an access key or a secret given, those keys are used as they always
// were (with token= as their session token); the options that name a
// source are not read. With both empty, the options may name one:
//   profile=NAME        a profile of the AWS tools' shared files (aws_profile.h),
//                       credentialsfile=PATH and configfile=PATH, else
//                       ~/.aws/credentials and ~/.aws/config of the user the
//                       host runs as; either file option alone means the
//                       default profile. The profile's region and
//                       endpoint_url hold unless region= or endpoint= is
//                       given, its session token unless token= is.
//   source=instance     the temporary credentials of the EC2 instance's role
//                       (instance_metadata.h), from imds=URL when given.
//   neither             the empty keys, as before.
// assumerole=ARN then exchanges those credentials for the role's through
// STS AssumeRole (sts.h): externalid=, sessionname= (kDefaultSessionName
// when not given), duration= seconds from 900 to 43200; at stsendpoint=URL,
// else at the endpoint of the sign-in, else at AWS's STS of the region.
// Temporary credentials (the instance's, an assumed role's) come in a
// source that renews them before they expire (credentials_source.h),
// under the name a failed renewal names: "source=instance",
// "assumerole=ARN".
//
// resolveSignIn fetches the first credentials and answers them with the
// region and endpoint of the sign-in, or a refusal: code "-4" for options
// or profile files that cannot be used, "-400" when the metadata service
// or STS refused or could not be reached. No message holds a secret.
#pragma once

#include "s3/credentials_source.h"
#include "storage/aws_profile.h"
#include "storage/options.h"

#include <memory>
#include <string>

inline constexpr const char* kDefaultSessionName = "stratovane";

struct SignIn {
    std::shared_ptr<s3::CredentialsSource> credentials;
    std::string region;    // empty: none named
    std::string endpoint;  // normalised; empty: AWS
    bool virtualAddressing = true;
};

struct SignInOutcome {
    SignIn signIn;
    std::string message;  // non-empty: refused, with `code`
    std::string code;
    bool ok() const { return message.empty(); }
};

// Whether a sign-in with these keys and options reads a profile (and so
// needs its files).
bool readsProfile(const std::string& accessKeyId, const std::string& secretKey, const CredentialOptions& options);

// `files` matter only when readsProfile(); `caFile` is the checked local
// path of cafile= (empty: the system's), used for STS too.
SignInOutcome resolveSignIn(const std::string& accessKeyId, const std::string& secretKey,
                            const CredentialOptions& options, const ProfileFile& credentialsFile,
                            const ProfileFile& configFile, const std::string& caFile);
