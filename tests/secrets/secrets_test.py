"""Secrets never leave the plug-in: a full scripted session with logging on
(sign-in with a session token, uploads small and multipart, listing,
properties, download, copy, presigned links, failures on purpose, a wrong
secret, deletes), then the log file, every error text and everything fmhost
printed are searched for the secret keys, the session tokens, the signing
key derived from the secret, the password of an endpoint's user part and
every link's signature.

A link made with temporary credentials must carry its session token (S3
cannot check it otherwise), so in fmhost's output the token may stand as the
X-Amz-Security-Token value of a link and nowhere else.

Run by CTest with the path of fmhost; exits 77 without a configured server.
"""
import hashlib
import hmac
import json
import os
import re
import subprocess
import sys
from urllib.parse import parse_qs, quote, quote_plus, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crosscheck"))
from crosscheck import MIB, call, empty_bucket_and_delete, expect, expect_equal, main, pattern_bytes, unique_bucket  # noqa: E402

# Shaped like real session tokens: base64, so "+", "/" and "=" must be
# percent-encoded in a link, and a leak of the encoded form counts too.
TOKEN = "IQoJb3JpZ2luX2VjEH8aCXVzLWVhc3QtMSJGMEQCIGx+Stv/SessionTok3nOne=="
SECOND_TOKEN = "FwoGZXIvYXdzEBYaDH2+Stv/SessionTok3nTwo/Zq=="
# Written after a blank ("; token=..."), so it is not taken as the token;
# it is still the caller's secret.
SPACED_TOKEN = "FwoGZXIvYXdzEBYaDH2+Stv/SpacedTok3nThree=="
WRONG_SECRET = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYWRONGSECRETKEY"
ENDPOINT_PASSWORD = "endpointPassw0rdNotForLogs"
LOG_MASK = "********"
SIGNATURE = re.compile(r"X-Amz-Signature=([0-9a-f]{64})")
TOKEN_PARAM = re.compile(r"(X-Amz-Security-Token=)[^&\"]*")


def encoded_forms(secret):
    return {secret, quote(secret, safe=""), quote(secret, safe="/"), quote_plus(secret)}


def signing_key_hex(secret, day):
    """The SigV4 key for a day: whoever holds it can sign as the secret's
    owner for that day, so it is as secret as the key itself."""
    key = ("AWS4" + secret).encode()
    for part in (day, "us-east-1", "s3", "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    return key.hex()


class Session:
    """The statements of one fmhost run, each with the answer it must give
    (None: any answer that is not "!!ERROR!!"), and after each one the last
    error, so every error text of the run is collected."""

    def __init__(self):
        self.steps = []

    def add(self, statement, expected):
        self.steps.append((statement, expected))

    def script(self):
        return "".join(f"{s}\nSTVN_GetLastError\n" for s, _ in self.steps)


def sign_in(server, secret, options, expected="0"):
    return call("STVN_UseCredentials", "S3", server.access_key, secret, options), expected


def build_session(server, bucket, workdir):
    small = os.path.join(workdir, "small.bin")
    large = os.path.join(workdir, "large.bin")
    with open(small, "wb") as f:
        f.write(pattern_bytes(4096, seed=1))
    with open(large, "wb") as f:
        f.write(pattern_bytes(11 * MIB + 77, seed=2))  # three parts
    download = os.path.join(workdir, "down", "large.bin")
    endpoint = server.endpoint
    s = Session()
    s.add("STVN_LogSet ( 1 )", "0")
    s.add(*sign_in(server, server.secret_key, f"endpoint={endpoint};token={TOKEN}"))
    s.add(call("STVN_CreateBucket", bucket), "0")
    s.add(call("STVN_PostObject", bucket, "small one.bin", small), "0")
    s.add(call("STVN_PostObject", bucket, "big/large.bin", large), "0")
    s.add("STVN_ListAllBuckets", None)
    s.add(call("STVN_GetBucket", bucket), "0")
    for prop in ("count", "keys"):
        s.add(f'STVN_GetBucketProperty ( "{prop}" ; 0 )', None)
    for prop in ("key", "etag", "size", "lastmodified"):
        s.add(f'STVN_GetBucketProperty ( "{prop}" ; 1 )', None)
    s.add(call("STVN_GetObject", bucket, "big/large.bin", download), "0")
    s.add(call("STVN_CopyObject", bucket, "small one.bin", bucket, "copy/small+copy.bin"), "0")
    for key, minutes in (("small one.bin", "5"), ("big/large.bin", "60"), ("copy/small+copy.bin", "")):
        s.add(call("STVN_GetPresignedURL", bucket, key, minutes) if minutes else
              call("STVN_GetPresignedURL", bucket, key), None)
    s.add(call("STVN_GetPresignedLink", bucket, "upload here.pdf", "PUT", "5", "contenttype=application/pdf"), None)
    s.add(call("STVN_GetPresignedLink", bucket, "small one.bin", "DELETE"), None)
    s.add(call("STVN_HeadObject", bucket, "big/large.bin"), None)
    # A background upload with the session token in force, waited for.
    s.add(f'STVN_WaitTransfer ( {call("STVN_BeginUpload", bucket, "background.bin", large)} ; 60 )', "done")
    # Failures on purpose: each leaves an error text to search.
    s.add(call("STVN_GetObject", bucket, "no such key", os.path.join(workdir, "none.bin")), "!!ERROR!!")
    s.add(call("STVN_GetBucket", bucket + "-missing"), "!!ERROR!!")
    s.add(call("STVN_PostObject", bucket + "-missing", "k", small), "!!ERROR!!")
    s.add(call("STVN_CopyObject", bucket, "no such key", bucket, "never"), "!!ERROR!!")
    s.add(call("STVN_GetPresignedURL", bucket, "small one.bin", "0"), "!!ERROR!!")
    s.add(*sign_in(server, WRONG_SECRET, f"endpoint={endpoint};token={TOKEN}",
                   "!!ERROR!!" if server.checks_signatures else "0"))
    userinfo = endpoint.replace("http://", f"http://stv:{ENDPOINT_PASSWORD}@", 1)
    s.add(*sign_in(server, server.secret_key, f"endpoint={userinfo}", "!!ERROR!!"))
    s.add(*sign_in(server, server.secret_key, f"endpoint={endpoint}; token={SPACED_TOKEN}"))
    # A second token, its option name in capitals, then more links with it.
    s.add(*sign_in(server, server.secret_key, f"endpoint={endpoint};TOKEN={SECOND_TOKEN}"))
    s.add(call("STVN_GetPresignedURL", bucket, "big/large.bin", "10080"), None)
    s.add(call("STVN_GetObject", bucket, "copy/small+copy.bin", os.path.join(workdir, "copy.bin")), "0")
    for key in ("small one.bin", "big/large.bin", "copy/small+copy.bin", "background.bin"):
        s.add(call("STVN_DeleteObject", bucket, key), "0")
    s.add(call("STVN_DeleteBucket", bucket), "0")
    s.add("STVN_LogSet ( 0 )", "0")
    return s, large, download


def run_session(fmhost, session, home):
    """Answers fmhost's standard output and error, as printed."""
    done = subprocess.run([fmhost.path, "--json", "run", "-"], input=session.script().encode(),
                          env=dict(os.environ, HOME=home), capture_output=True, timeout=600)
    stdout, stderr = done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
    expect_equal(done.returncode, 0, f"fmhost exit status (standard error: {stderr.strip()!r})")
    return stdout, stderr


def split_answers(session, stdout):
    """Each statement's answer and the last error after it."""
    results = [json.loads(line) for line in stdout.splitlines()]
    expect_equal(len(results), 2 * len(session.steps), "number of fmhost results")
    return results[::2], results[1::2]


def check_answers(session, answers, errors):
    for (statement, expected), answer, error in zip(session.steps, answers, errors):
        name = statement.split(" (")[0]  # the sign-in statement holds the secret
        if expected is None:
            expect(answer != "!!ERROR!!", f"{name} failed: {error!r}")
        else:
            expect_equal(answer, expected, f"answer of {name} (last error {error!r})")


def links_of(answers):
    return [a for a in answers if a.startswith("http")]


def check_links(links, endpoint):
    """Every link points at the server, carries the token in use and a
    signature; answers the signatures."""
    expect_equal(len(links), 6, "number of presigned links")
    signatures = []
    for link, token in zip(links, [TOKEN] * 5 + [SECOND_TOKEN]):
        expect(link.startswith(endpoint + "/"), f"link not on the server: {link!r}")
        query = parse_qs(urlsplit(link).query)
        expect_equal(query.get("X-Amz-Security-Token"), [token], "the link's session token")
        found = SIGNATURE.findall(link)
        expect_equal(len(found), 1, f"signatures in {link!r}")
        signatures.append(found[0])
    return signatures


def search(haystack, needles, where):
    for label, needle in needles:
        expect(needle not in haystack, f"{label} found in {where}")


def check_log(log, links):
    expect(log.count("FUNCTION ENTER: ") >= 30, "the log holds too few entries")
    expect_equal(log.count(f"PARAM: Password VAL: {LOG_MASK}\n"), 5, "masked secret keys in the log")
    expect_equal(log.count(f"; token={LOG_MASK}\n"), 1, "masked session tokens after a blank in the log")
    expect_equal(log.count(f";token={LOG_MASK}\n"), 2, "masked session tokens in the log")
    expect_equal(log.count(f";TOKEN={LOG_MASK}\n"), 1, "masked session tokens (capitals) in the log")
    expect(f"http://stv:{ENDPOINT_PASSWORD}@" not in log and f"http://{LOG_MASK}@" in log,
           "the endpoint's user part is not masked in the log")
    for link in links:
        masked = SIGNATURE.sub("X-Amz-Signature=" + LOG_MASK, TOKEN_PARAM.sub(r"\g<1>" + LOG_MASK, link))
        expect(f"Returning {masked}\n" in log, f"the masked link is not in the log: {masked!r}")


def check(server, fmhost, workdir):
    bucket = unique_bucket("stv-secrets")
    home = os.path.join(workdir, "home")
    os.mkdir(home)
    session, large, download = build_session(server, bucket, workdir)
    try:
        stdout, stderr = run_session(fmhost, session, home)
    finally:
        empty_bucket_and_delete(server.boto3(), bucket)
    answers, errors = split_answers(session, stdout)
    check_answers(session, answers, errors)
    with open(large, "rb") as a, open(download, "rb") as b:
        expect(a.read() == b.read(), "the download differs from the upload")
    links = links_of(answers)
    signatures = check_links(links, server.endpoint)
    with open(os.path.join(home, "Desktop", "KVORA", "SKYLOFT", "LogFile.txt"), encoding="utf-8") as f:
        log = f.read()

    days = {link.split("X-Amz-Date=")[1][:8] for link in links}
    secrets = [("the secret key", server.secret_key), ("the wrong secret key", WRONG_SECRET),
               ("the endpoint's password", ENDPOINT_PASSWORD)]
    secrets += [(f"a form of session token {i}", form)
                for i, token in enumerate((TOKEN, SECOND_TOKEN, SPACED_TOKEN), 1) for form in encoded_forms(token)]
    secrets += [(f"the signing key of {day}", signing_key_hex(s, day))
                for day in days for s in (server.secret_key, WRONG_SECRET)]
    with_signatures = secrets + [(f"the signature of link {i}", sig) for i, sig in enumerate(signatures, 1)]
    search(log, with_signatures, "the log file")
    search("\n".join(errors), with_signatures, "an error text")
    search(TOKEN_PARAM.sub(r"\g<1>", stdout), secrets, "fmhost's output (the links' tokens taken out)")
    search(stderr, with_signatures, "fmhost's standard error")
    check_log(log, links)
    print(f"searched {len(log)} log bytes, {len(errors)} error texts and {len(stdout)} output bytes "
          f"for {len(with_signatures)} secrets and signatures: none found")


if __name__ == "__main__":
    main(check)
