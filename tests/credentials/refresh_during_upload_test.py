"""A multipart upload (STVN_PostObject, five parts) that outlives the
instance role's first credentials completes, in fmhost against the
configured server, through a recording proxy and with the metadata
stand-in handing out a real user's keys:

- ahead of expiry: the credentials live two seconds and the proxy holds
  the upload's start for three, so the parts must be signed with renewed
  ones;
- on an ExpiredToken answer: the proxy refuses one part with it, and the
  part is sent once more with credentials renewed for it.

The stand-in counts its credential fetches, the proxy records the session
token of every request, and the stored object is read back with boto3.

Run by CTest with the path of fmhost; exits 77 without a configured server.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imds_stub import MetadataStub  # noqa: E402
from recording_proxy import RecordingProxy  # noqa: E402
from steps import Steps, sign_in  # noqa: E402
from crosscheck import MIB, call, empty_bucket_and_delete, expect, expect_equal, main, pattern_bytes, unique_bucket  # noqa: E402

PARTS = 5
SIZE = 4 * 5 * MIB + 12345  # four parts of 5 MiB and a short last one
SHORT_LIFE_S = 2
HOLD_S = 3.0
EXPIRED_PART = {"match": {"method": "PUT", "query": "partNumber=2&"}, "fault": "status", "status": 400,
                "code": "ExpiredToken", "message": "The provided token has expired.", "times": 1}


def is_upload_start(request):
    return request.method == "POST" and request.query == "uploads="


def upload(server, fmhost, stub, proxy, bucket, path, key):
    s = Steps()
    s.add(sign_in(f"source=instance;imds={stub.url};endpoint={proxy.url}"))
    s.add(call("STVN_CreateBucket", bucket))
    s.add(call("STVN_PostObject", bucket, key, path))
    s.run(fmhost)
    stored = server.boto3().get_object(Bucket=bucket, Key=key)
    expect(stored["Body"].read() == pattern_bytes(SIZE, seed=11), "the stored object differs from the file")
    expect(stored["ETag"].endswith(f'-{PARTS}"'), f"not a {PARTS}-part upload: {stored['ETag']}")


def token_numbers(stub, proxy):
    """Each request of the upload with the number of the stand-in's
    credentials it was signed with (1: those of the sign-in)."""
    issued = {token: n for n, token in enumerate(stub.session_tokens, 1)}
    signed = proxy.requests_signed()
    start = next(i for i, r in enumerate(signed) if is_upload_start(r))
    return [(r, issued.get(r.token)) for r in signed[start:]]


def check_renewed_ahead_of_expiry(server, fmhost, workdir, path):
    bucket = unique_bucket("stv-refresh-ahead")
    with MetadataStub(server.access_key, server.secret_key, lifetime=SHORT_LIFE_S) as stub, \
            RecordingProxy(server.endpoint, hold=is_upload_start, hold_seconds=HOLD_S) as proxy:
        try:
            upload(server, fmhost, stub, proxy, bucket, path, "ahead/large.bin")
        finally:
            empty_bucket_and_delete(server.boto3(), bucket)
        requests = token_numbers(stub, proxy)
    start = requests[0][1]
    parts = [(r, n) for r, n in requests if r.method == "PUT"]
    expect_equal(len(parts), PARTS, "parts sent")
    for request, number in requests[1:]:
        expect(number is not None and number > start,
               f"{request} with credentials {number}, not renewed after {start} of the upload's start")
    expect(stub.credential_fetches >= 2, f"credential fetches: {stub.credential_fetches}")
    print(f"ahead of expiry: {stub.credential_fetches} credential fetches; the upload started with credentials "
          f"{start}, its parts and completion used {sorted({n for _, n in requests[1:]})}")


def check_renewed_on_expired_answer(server, fmhost, workdir, path):
    bucket = unique_bucket("stv-refresh-expired")
    with MetadataStub(server.access_key, server.secret_key) as stub, \
            RecordingProxy(server.endpoint, rules=[EXPIRED_PART]) as proxy:
        try:
            upload(server, fmhost, stub, proxy, bucket, path, "expired/large.bin")
        finally:
            empty_bucket_and_delete(server.boto3(), bucket)
        requests = token_numbers(stub, proxy)
    expect_equal(stub.credential_fetches, 2, "credential fetches (the sign-in's and one renewal)")
    second = [n for r, n in requests if r.method == "PUT" and r.query.startswith("partNumber=2&")]
    expect_equal(second, [1, 2], "credentials of the refused part and of its second sending")
    expect_equal(sum(1 for r, _ in requests if r.method == "PUT"), PARTS + 1, "part requests")
    print("on an ExpiredToken answer: the refused part was sent again with renewed credentials")


def check(server, fmhost, workdir):
    path = os.path.join(workdir, "large.bin")
    with open(path, "wb") as f:
        f.write(pattern_bytes(SIZE, seed=11))
    check_renewed_ahead_of_expiry(server, fmhost, workdir, path)
    check_renewed_on_expired_answer(server, fmhost, workdir, path)


if __name__ == "__main__":
    main(check)
