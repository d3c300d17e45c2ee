"""Sign-in from profiles of the AWS tools' shared files, in fmhost against
the configured server: two profiles (the second with a session token and
another user's keys on RGW), ~/.aws of the host's user and files named by
FileMaker paths, options that win over the profile, and every refusal.

Run by CTest with the path of fmhost; exits 77 without a configured server.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_proxy import RecordingProxy  # noqa: E402
from steps import ERROR, Steps, last_error, sign_in  # noqa: E402
from crosscheck import call, empty_bucket_and_delete, expect, expect_equal, main, unique_bucket  # noqa: E402

PROFILE_TOKEN = "FwoGZXIvYXdzEBYaDProfile+Session/Token=="
DEAD_ENDPOINT = "http://127.0.0.1:1"  # nothing listens there


def second_user(server):
    """Another user's keys on RGW; on moto, which checks no signatures, any."""
    return (os.environ.get("STV_S3_SECOND_ACCESS_KEY", "STVNOTHERUSERKEY"),
            os.environ.get("STV_S3_SECOND_SECRET_KEY", "otherUserSecret"))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_profiles(home, server):
    second_key, second_secret = second_user(server)
    write(os.path.join(home, ".aws", "credentials"),
          "# two users of the test server\n"
          "[stv-one]\n"
          f"aws_access_key_id = {server.access_key}\n"
          f"aws_secret_access_key = {server.secret_key}\n"
          "\n"
          "[stv-two]\n"
          f"aws_access_key_id={second_key}\n"
          f"aws_secret_access_key={second_secret}\n"
          f"aws_session_token = {PROFILE_TOKEN}\n"
          "credential_process = /bin/sh -c 'touch never-run'\n"
          "[no-keys]\n"
          "region = us-east-1\n")
    write(os.path.join(home, ".aws", "config"),
          "[profile stv-one]\n"
          "region = us-east-1\n"
          f"endpoint_url = {server.endpoint}\n"
          "[profile stv-two]\n"
          f"endpoint_url = {DEAD_ENDPOINT}\n")


def check_profiles(server, fmhost, workdir, home, bucket, env):
    small = os.path.join(workdir, "small.txt")
    with open(small, "w") as f:
        f.write("from a profile\n")
    elsewhere = os.path.join(workdir, "elsewhere")
    os.makedirs(elsewhere)
    os.rename(os.path.join(home, ".aws", "config"), os.path.join(elsewhere, "config"))
    s = Steps()
    # ~/.aws/credentials of the host's user; the config named by a FileMaker path.
    s.add(sign_in("profile=stv-one;configfile=filelinux:" + os.path.join(elsewhere, "config")))
    s.add(call("STVN_CreateBucket", bucket))
    s.add(call("STVN_PostObject", bucket, "one.txt", small))
    s.add(call("STVN_GetBucket", bucket))
    s.add('STVN_GetBucketProperty ( "keys" ; 0 )', "one.txt\n")
    # The profile's own endpoint is a dead one: the sign-in cannot prove it...
    s.add(sign_in("profile=stv-two;configfile=" + os.path.join(elsewhere, "config")), ERROR,
          last_error("Failed to list buckets", "-400"))
    # ... until endpoint= wins over it.
    s.add(sign_in(f"profile=stv-two;configfile={elsewhere}/config;endpoint={server.endpoint}"))
    s.add("STVN_ListAllBuckets", None)
    answers, _ = s.run(fmhost, env)
    if server.checks_signatures:
        # The second user signs: RGW lists only that user's buckets.
        expect(bucket not in answers[-1].split("\n"), "the second profile listed the first user's bucket")
    os.rename(os.path.join(elsewhere, "config"), os.path.join(home, ".aws", "config"))


def check_session_token(server, fmhost, env):
    """The second profile's session token is sent, and token= wins over it."""
    with RecordingProxy(server.endpoint) as proxy:
        s = Steps()
        s.add(sign_in(f"profile=stv-two;endpoint={proxy.url}"))
        s.add("STVN_ListAllBuckets", None)
        s.add(sign_in(f"profile=stv-two;endpoint={proxy.url};token=optionToken"))
        s.run(fmhost, env)
        tokens = [r.token for r in proxy.requests_signed()]
    expect_equal(tokens, [PROFILE_TOKEN, PROFILE_TOKEN, "optionToken"], "session tokens sent")


def check_refusals(server, fmhost, workdir, home, bucket, env):
    credentials = os.path.join(home, ".aws", "credentials")
    config = os.path.join(home, ".aws", "config")
    missing = os.path.join(workdir, "missing.cfg")
    s = Steps()
    s.add(sign_in("profile=stv-one"))
    for options, message in [
        ("profile=nobody", f"Profile nobody is neither [nobody] in {credentials} nor [profile nobody] in {config}."),
        (f"profile=stv-one;configfile={missing}", f"Profile stv-one: the file {missing} does not exist."),
        ("profile=no-keys", f"Profile no-keys has no aws_access_key_id and aws_secret_access_key in {credentials}."),
        (f"profile=stv-one;credentialsfile={workdir}",
         f"Profile stv-one: the file {workdir} cannot be read (not a regular file)."),
        ("profile=stv-one;credentialsfile=filewin:/C:/aws/credentials",
         "The path is one of FileMaker on Windows (filewin:); on this server give a filelinux: or file: path, "
         "or a plain path."),
    ]:
        s.add(sign_in(options), ERROR, last_error(message, "-4"), label=options)
    # Nothing of the refused sign-ins stays: the first one still holds.
    s.add(call("STVN_GetBucket", bucket))
    s.run(fmhost, env)


def check(server, fmhost, workdir):
    home = os.path.join(workdir, "home")
    write_profiles(home, server)
    env = dict(os.environ, HOME=home)
    bucket = unique_bucket("stv-profiles")
    try:
        check_profiles(server, fmhost, workdir, home, bucket, env)
        check_session_token(server, fmhost, env)
        check_refusals(server, fmhost, workdir, home, bucket, env)
    finally:
        empty_bucket_and_delete(server.boto3(), bucket)
    expect(not os.path.exists(os.path.join(workdir, "never-run")), "a command of the credentials file was run")


if __name__ == "__main__":
    main(check)
