"""Sign-in with the instance role (source=instance), in fmhost against the
configured server, with the metadata stand-in (imds_stub.py) handing out
the keys of a real user of the server: the credentials sign requests and
links the server accepts; a refused token, a slow answer and an
unreachable service each get their message; a renewal that fails fails the
next call naming the source, and the call after it renews; another host
session of the same process does not get them; the log, every error text
and the output hold none of the run's secrets.

Run by CTest with the path of fmhost; exits 77 without a configured server.
"""
import json
import os
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "secrets"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sessions"))
from imds_stub import ROLES_PATH, MetadataStub  # noqa: E402
from steps import ERROR, Interactive, last_error, sign_in  # noqa: E402
from crosscheck import call, empty_bucket_and_delete, expect, expect_equal, main, unique_bucket  # noqa: E402
from secrets_test import TOKEN_PARAM, encoded_forms, search, signing_key_hex  # noqa: E402
from sessions_test import run_sessions  # noqa: E402

SHORT_LIFE_S = 2  # renewal is due after half of it at the most


def check_stub_refuses_requests_without_a_token(stub):
    try:
        urllib.request.urlopen(stub.url + ROLES_PATH, timeout=5)
        raise AssertionError("the stub answered a request without a token")
    except urllib.error.HTTPError as refused:
        expect_equal(refused.code, 401, "the stub's answer without a token")


def fetched(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return answer.read()


def options(stub, server):
    return f"source=instance;imds={stub.url};endpoint={server.endpoint}"


def check_sign_in_and_use(session, stub, server, bucket, small):
    expect_equal(session.ask(sign_in(options(stub, server)))[0], "0", "sign-in with the instance role")
    expect_equal((stub.token_requests, stub.credential_fetches), (1, 1), "metadata requests of one sign-in")
    for statement in (call("STVN_CreateBucket", bucket), call("STVN_PostObject", bucket, "role.txt", small)):
        answer, error = session.ask(statement)
        expect_equal(answer, "0", f"{statement.split(' (')[0]} (last error {error!r})")
    link, error = session.ask(call("STVN_GetPresignedURL", bucket, "role.txt", "5"))
    expect(link.startswith(server.endpoint), f"no link: {error!r}")
    # The stub's tokens are URL-safe, so the link carries them as they are.
    expect(f"X-Amz-Security-Token={stub.session_tokens[-1]}" in link, "the link does not carry the role's session token")
    expect_equal(fetched(link), b"signed by the instance role\n", "the object through the link")
    expect_equal(stub.credential_fetches, 1, "credential fetches while they were fresh")


def check_failed_renewal(session, stub, server):
    """Credentials due while the service refuses tokens: the call fails
    naming the source, the next one after the service is back renews."""
    stub.lifetime = SHORT_LIFE_S
    expect_equal(session.ask(sign_in(options(stub, server)))[0], "0", "sign-in with short-lived credentials")
    stub.refuse_tokens = True
    time.sleep(SHORT_LIFE_S * 0.75)
    renewal_failed = ("The credentials of source=instance could not be renewed: The instance metadata service at "
                      f"{stub.url} refused a session token (HTTP 403).")
    expect_equal(session.ask("STVN_ListAllBuckets"), (ERROR, last_error(renewal_failed, "-400", "listFolders")),
                 "a call whose renewal failed")
    # A link is not signed with credentials that are due either.
    expect_equal(session.ask(call("STVN_GetPresignedURL", "any-bucket", "any-key", "5")),
                 (ERROR, last_error(renewal_failed, "-400", "GetPresignedURL")), "a link whose renewal failed")
    stub.refuse_tokens = False
    fetches = stub.credential_fetches
    answer, error = session.ask("STVN_ListAllBuckets")
    expect(answer != ERROR, f"the call after the service came back: {error!r}")
    expect_equal(stub.credential_fetches, fetches + 1, "credential fetches of the call that renewed")
    stub.lifetime = 3600


def check_refusals(session, stub, server):
    stub.refuse_tokens = True
    answer, error = session.ask(sign_in(options(stub, server)))
    expect_equal(error, last_error("The credentials of source=instance could not be fetched: The instance metadata "
                                   f"service at {stub.url} refused a session token (HTTP 403).", "-400"),
                 "a refused token")
    stub.refuse_tokens = False
    stub.slow = 1  # the second try is answered in time
    expect_equal(session.ask(sign_in(options(stub, server)))[0], "0", "sign-in after one slow answer")
    stub.slow = 2
    started = time.monotonic()
    answer, error = session.ask(sign_in(options(stub, server)))
    took = time.monotonic() - started
    expect(answer == ERROR and error.startswith(
        "MESSAGE: The credentials of source=instance could not be fetched: The instance metadata service at "
        f"{stub.url} did not give a session token: ") and error.endswith("\nCODE: -400\nSOURCE: UseCredentials"),
        f"two slow answers: {error!r}")
    expect(1.9 < took < 6, f"two slow answers took {took:.1f} s")
    answer, error = session.ask(sign_in("source=instance;imds=http://169.254.169.254.example.com"))
    expect_equal(error, last_error("Invalid imds: use http:// followed by 169.254.169.254, [fd00:ec2::254] or a "
                                   "loopback address, and an optional port.", "-4"), "imds= elsewhere")


def check_sessions_keep_their_own(server, fmhost, stub, workdir):
    """Two host sessions at once: the one that signed in with the role lists
    the buckets, the other one is not signed in."""
    signed_in = [sign_in(options(stub, server)), "STVN_ListAllBuckets"]
    other = ["STVN_ListAllBuckets", "STVN_GetLastError"]
    outputs = run_sessions(fmhost, [(signed_in, None), (other, None)], workdir)
    expect(outputs[0][0] == "0" and outputs[0][1] != ERROR, f"the signed-in session: {outputs[0]}")
    expect_equal(outputs[1], [ERROR, last_error("Invalid module specified.", "-1000", "listFolders")],
                 "the other session")


def check_secrets(server, stub, home, output, errors, stderr):
    with open(os.path.join(home, "Desktop", "KVORA", "SKYLOFT", "LogFile.txt"), encoding="utf-8") as f:
        log = f.read()
    expect(f"source=instance;imds={stub.url}" in log, "the log does not name the source")
    days = {time.strftime("%Y%m%d", time.gmtime(time.time() + delta)) for delta in (-86400, 0)}
    secrets = [("the secret key", server.secret_key)]
    secrets += [(f"the signing key of {day}", signing_key_hex(server.secret_key, day)) for day in days]
    secrets += [(f"a form of stub secret {i}", form) for i, secret in enumerate(stub.secrets(), 1)
                for form in encoded_forms(secret)]
    search(log, secrets, "the log file")
    search("\n".join(errors), secrets, "an error text")
    search(TOKEN_PARAM.sub(r"\g<1>", output), secrets, "fmhost's output (the links' tokens taken out)")
    search(stderr, secrets, "fmhost's standard error")
    print(f"searched {len(log)} log bytes and {len(errors)} error texts for {len(secrets)} secrets: none found")


def check(server, fmhost, workdir):
    home = os.path.join(workdir, "home")
    os.mkdir(home)
    small = os.path.join(workdir, "role.txt")
    with open(small, "wb") as f:
        f.write(b"signed by the instance role\n")
    bucket = unique_bucket("stv-instance")
    with MetadataStub(server.access_key, server.secret_key) as stub:
        check_stub_refuses_requests_without_a_token(stub)
        try:
            with Interactive(fmhost, dict(os.environ, HOME=home)) as session:
                expect_equal(session.ask("STVN_LogSet ( 1 )")[0], "0", "logging on")
                check_sign_in_and_use(session, stub, server, bucket, small)
                check_failed_renewal(session, stub, server)
                check_refusals(session, stub, server)
                session.ask("STVN_LogSet ( 0 )")
                stderr = session.close()
        finally:
            empty_bucket_and_delete(server.boto3(), bucket)
        check_sessions_keep_their_own(server, fmhost, stub, workdir)
        check_secrets(server, stub, home, "".join(session.output),
                      [json.loads(line) for line in session.output[1::2]], stderr)


if __name__ == "__main__":
    main(check)
