"""Assumed roles (assumerole=) in fmhost, through a recording proxy in
front of the configured server, which also takes the STS requests (moto
serves STS on its S3 port; RGW's STS here knows no role):

- on moto: the keys, a profile and the instance role (the metadata
  stand-in) are each exchanged for a role's credentials, which sign what
  follows; the STS request is signed for "sts" with the credentials it
  exchanges (the instance role's session token with it); an upload whose
  part is refused with ExpiredToken assumes the role again and completes;
  a refused AssumeRole gets its message;
- on RGW: the refusal, which names the role;
- on both, with stsendpoint= naming a stand-in STS (sts_stub.py) that
  hands out a real user's keys: the request carries the role, session
  name, duration and external ID; what follows is signed with the role's
  session token; the log and error texts hold neither the external ID nor
  any key or token; options that cannot be used are refused before
  anything is sent.

Run by CTest with the path of fmhost; exits 77 without a configured server.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imds_stub import MetadataStub  # noqa: E402
from sts_stub import StsStub  # noqa: E402
from recording_proxy import RecordingProxy  # noqa: E402
from steps import ERROR, Steps, last_error, sign_in  # noqa: E402
from crosscheck import MIB, call, empty_bucket_and_delete, expect, expect_equal, main, pattern_bytes, unique_bucket  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "secrets"))
from secrets_test import TOKEN_PARAM, encoded_forms, search, signing_key_hex  # noqa: E402

ROLE = "arn:aws:iam::123456789012:role/stratovane-test"
ROLE_OPTIONS = f"assumerole={ROLE};externalid=ext-2024-secret;sessionname=fms-host-1;duration=900"
EXPIRED_PART = {"match": {"method": "PUT", "query": "partNumber=2&"}, "fault": "status", "status": 400,
                "code": "ExpiredToken", "message": "The provided token has expired.", "times": 1}
DENIED = {"match": {"method": "POST", "path": "^/$"}, "fault": "status", "status": 403, "code": "AccessDenied",
          "message": "Not authorized to perform sts:AssumeRole", "times": 1}


def keys_sign_in(server, options):
    return call("STVN_UseCredentials", "S3", server.access_key, server.secret_key, options)


def sts_requests(proxy):
    return [r for r in proxy.requests_signed() if r.service == "sts"]


def check_each_source(server, fmhost, workdir):
    """Keys, a profile and the instance role, each exchanged for the role."""
    credentials = os.path.join(workdir, "credentials")
    with open(credentials, "w") as f:
        f.write(f"[base]\naws_access_key_id = {server.access_key}\naws_secret_access_key = {server.secret_key}\n")
    with MetadataStub(server.access_key, server.secret_key) as stub, RecordingProxy(server.endpoint) as proxy:
        bases = [
            (keys_sign_in(server, f"endpoint={proxy.url};{ROLE_OPTIONS}"), server.access_key, None),
            (sign_in(f"profile=base;credentialsfile={credentials};endpoint={proxy.url};{ROLE_OPTIONS}"),
             server.access_key, None),
            (sign_in(f"source=instance;imds={stub.url};endpoint={proxy.url};{ROLE_OPTIONS}"), server.access_key,
             "the stub's"),
        ]
        for statement, base_key, base_token in bases:
            before = len(proxy.requests_signed())
            s = Steps()
            s.add(statement, label="sign-in " + statement.split(";")[0][-40:])
            s.add("STVN_ListAllBuckets", None)
            s.run(fmhost)
            signed = proxy.requests_signed()[before:]
            expect_equal([(r.service, r.method, r.path) for r in signed],
                         [("sts", "POST", "/"), ("s3", "GET", "/"), ("s3", "GET", "/")], "requests of a sign-in")
            expect_equal(signed[0].access_key, base_key, "the key AssumeRole is signed with")
            expected_token = stub.session_tokens[-1] if base_token else None
            expect_equal(signed[0].token, expected_token, "the session token AssumeRole is sent with")
            for request in signed[1:]:
                expect(request.access_key.startswith("ASIA") and request.token,
                       f"{request} is not signed with the role's temporary credentials")


def check_renewal_on_expired_answer(server, fmhost, workdir):
    path = os.path.join(workdir, "large.bin")
    with open(path, "wb") as f:
        f.write(pattern_bytes(11 * MIB, seed=5))
    bucket = unique_bucket("stv-role-renewal")
    with RecordingProxy(server.endpoint, rules=[EXPIRED_PART]) as proxy:
        try:
            s = Steps()
            s.add(keys_sign_in(server, f"endpoint={proxy.url};{ROLE_OPTIONS}"), label="sign-in with a role")
            s.add(call("STVN_CreateBucket", bucket))
            s.add(call("STVN_PostObject", bucket, "large.bin", path))
            s.run(fmhost)
            stored = server.boto3().get_object(Bucket=bucket, Key="large.bin")["Body"].read()
            expect(stored == pattern_bytes(11 * MIB, seed=5), "the stored object differs from the file")
        finally:
            empty_bucket_and_delete(server.boto3(), bucket)
        expect_equal(len(sts_requests(proxy)), 2, "AssumeRole requests (the sign-in's and one renewal)")
        second = [r.access_key for r in proxy.requests_signed() if r.query.startswith("partNumber=2&")]
        expect(len(second) == 2 and second[0] != second[1], f"part 2 was not sent again renewed: {second}")


def check_role_from_stsendpoint(server, fmhost, workdir):
    home = os.path.join(workdir, "home")
    os.makedirs(home)
    small = os.path.join(workdir, "small.txt")
    with open(small, "w") as f:
        f.write("signed by a role\n")
    bucket = unique_bucket("stv-role")
    with StsStub(server.access_key, server.secret_key) as sts, RecordingProxy(server.endpoint) as proxy:
        s = Steps()
        s.add("STVN_LogSet ( 1 )")
        s.add(keys_sign_in(server, f"endpoint={proxy.url};stsendpoint={sts.url};{ROLE_OPTIONS}"), label="sign-in")
        s.add(call("STVN_CreateBucket", bucket))
        s.add(call("STVN_PostObject", bucket, "small.txt", small))
        s.add(call("STVN_GetPresignedURL", bucket, "small.txt", "5"), None)
        s.add(call("STVN_GetObject", bucket, "no such key", os.path.join(workdir, "none.txt")), ERROR)
        s.add("STVN_LogSet ( 0 )")
        try:
            answers, errors = s.run(fmhost, dict(os.environ, HOME=home))
        finally:
            empty_bucket_and_delete(server.boto3(), bucket)
        fields, authorization = sts.requests[0]
        expect_equal(fields, {"Action": "AssumeRole", "Version": "2011-06-15", "RoleArn": ROLE,
                              "RoleSessionName": "fms-host-1", "DurationSeconds": "900",
                              "ExternalId": "ext-2024-secret"}, "the AssumeRole request")
        expect(f"Credential={server.access_key}/" in authorization and "/us-east-1/sts/aws4_request" in authorization,
               f"AssumeRole is not signed for sts with the keys: {authorization!r}")
        tokens = {r.token for r in proxy.requests_signed()}
        expect_equal(tokens, {sts.session_tokens[0]}, "session tokens the role's requests carry")
    expect(f"X-Amz-Security-Token={sts.session_tokens[0]}" in answers[4], "the link lacks the role's token")
    with open(os.path.join(home, "Desktop", "KVORA", "SKYLOFT", "LogFile.txt"), encoding="utf-8") as f:
        log = f.read()
    expect(f"assumerole={ROLE};externalid=********;" in log, "the log does not name the role, its ID masked")
    days = {time.strftime("%Y%m%d", time.gmtime(time.time() + delta)) for delta in (-86400, 0)}
    secrets = [("the external ID", "ext-2024-secret"), ("the secret key", server.secret_key)]
    secrets += [(f"the signing key of {day}", signing_key_hex(server.secret_key, day)) for day in days]
    secrets += [("a form of the role's session token", form) for form in encoded_forms(sts.session_tokens[0])]
    search(log, secrets, "the log file")
    search("\n".join(errors), secrets, "an error text")
    search(TOKEN_PARAM.sub(r"\g<1>", json.dumps(answers)), secrets, "the answers (the link's token taken out)")


def check_refused_by_sts(server, fmhost, rules, message):
    with RecordingProxy(server.endpoint, rules=rules) as proxy:
        s = Steps()
        s.add(keys_sign_in(server, f"endpoint={proxy.url};{ROLE_OPTIONS}"), ERROR,
              last_error(f"The role {ROLE} could not be assumed: {message}", "-400"), label="sign-in refused by STS")
        s.run(fmhost)
        expect_equal(len(proxy.requests_signed()), 1, "requests of a refused AssumeRole")


def check_unusable_options(server, fmhost):
    s = Steps()
    for options, message in [(f"assumerole={ROLE};duration=60", "Invalid duration: give whole seconds from 900 to 43200."),
                             ("assumerole=stratovane-test",
                              "Invalid assumerole: give the ARN of a role (arn:aws:iam::ACCOUNT:role/NAME).")]:
        s.add(keys_sign_in(server, f"endpoint=http://127.0.0.1:1;{options}"), ERROR, last_error(message, "-4"),
              label=options)
    s.run(fmhost)


def check(server, fmhost, workdir):
    check_unusable_options(server, fmhost)
    check_role_from_stsendpoint(server, fmhost, workdir)
    if server.flavor == "rgw":
        # RGW's STS knows no roles here: it answers NoSuchEntity, without a message.
        check_refused_by_sts(server, fmhost, [], "NoSuchEntity (HTTP 404)")
        return
    check_each_source(server, fmhost, workdir)
    check_renewal_on_expired_answer(server, fmhost, workdir)
    check_refused_by_sts(server, fmhost, [DENIED], "Not authorized to perform sts:AssumeRole")


if __name__ == "__main__":
    main(check)
