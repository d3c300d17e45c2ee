"""What the cross-checks share: the configured S3 server, boto3 and awscli
clients for it, and plug-in sessions in fmhost.

A check is a script run by CTest with the path of fmhost as its argument. It
exits 77 (CTest's skip code here) when STV_S3_ENDPOINT is unset, 1 with a
message on the first difference, 0 when everything matched.
"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import uuid

SKIP_CODE = 77
MIB = 1024 * 1024


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def expect_equal(actual, expected, what):
    expect(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


class Server:
    """The server of the env file that scripts/rgw.sh or scripts/moto.sh wrote."""

    def __init__(self):
        self.endpoint = os.environ["STV_S3_ENDPOINT"]
        # Test traffic stays on this machine, whatever the environment says.
        expect(re.fullmatch(r"http://(127\.0\.0\.1|localhost):[0-9]+", self.endpoint) is not None,
               f"STV_S3_ENDPOINT must be a loopback http endpoint, not {self.endpoint!r}")
        self.access_key = os.environ["STV_S3_ACCESS_KEY"]
        self.secret_key = os.environ["STV_S3_SECRET_KEY"]
        self.flavor = os.environ["STV_S3_FLAVOR"]
        expect(self.flavor in ("rgw", "moto"), f"unknown STV_S3_FLAVOR {self.flavor!r}")

    @property
    def checks_signatures(self):
        return self.flavor == "rgw"

    def boto3(self, keys=None):
        """A client signed with the server's keys, or with `keys` (access key, secret key)."""
        import boto3
        from botocore.config import Config
        access_key, secret_key = keys or (self.access_key, self.secret_key)
        return boto3.client("s3", endpoint_url=self.endpoint, region_name="us-east-1",
                            aws_access_key_id=access_key, aws_secret_access_key=secret_key,
                            config=Config(s3={"addressing_style": "path"}))

    def aws(self, *args):
        """Runs awscli v1 against the server; answers its standard output."""
        env = dict(os.environ, AWS_ACCESS_KEY_ID=self.access_key, AWS_SECRET_ACCESS_KEY=self.secret_key,
                   AWS_DEFAULT_REGION="us-east-1", AWS_CONFIG_FILE=os.devnull,
                   AWS_SHARED_CREDENTIALS_FILE=os.devnull)
        done = subprocess.run(["aws", "--endpoint-url", self.endpoint, *args], env=env,
                              capture_output=True, text=True, timeout=300)
        expect(done.returncode == 0, f"aws {' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout

    def sign_in(self):
        """The plug-in statement that signs in to this server."""
        return call("STVN_UseCredentials", "S3", self.access_key, self.secret_key,
                    "endpoint=" + self.endpoint)


def literal(text):
    """A text as a string literal of fmhost's calculation syntax, where a bare
    pilcrow would be a line feed."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("¶", "\\¶") + '"'


def call(name, *texts):
    return f"{name} ( {' ; '.join(literal(t) for t in texts)} )" if texts else name


class Fmhost:
    """Runs statements in one plug-in session and answers their results."""

    def __init__(self, path):
        self.path = path

    def run(self, statements, env=None):
        """`env`: the environment of the host process (HOME for the log and ~/.aws), else ours."""
        script = "".join(s + "\n" for s in statements)
        done = subprocess.run([self.path, "--json", "run", "-"], input=script.encode(),
                              capture_output=True, timeout=600, env=env)
        expect(done.returncode == 0,
               f"fmhost exited {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
        results = [json.loads(line) for line in done.stdout.decode().splitlines()]
        expect_equal(len(results), len(statements), "number of fmhost results")
        return results

    def run_ok(self, statements):
        """Runs statements that must each answer "0"; names the first that did
        not, with the error it left (asked for right after each statement)."""
        results = self.run([line for s in statements for line in (s, "STVN_GetLastError")])
        for statement, result, error in zip(statements, results[::2], results[1::2]):
            expect(result == "0", f"{shorten(statement)} answered {result!r}; last error: {error!r}")


def shorten(statement):
    # The sign-in statement holds the secret key: never show it.
    return statement.split(" (")[0] if statement.startswith("STVN_UseCredentials") else statement


def unique_bucket(prefix):
    return f"{prefix}-{os.getpid()}-{uuid.uuid4().hex[:10]}"


def pattern_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def empty_bucket_and_delete(s3, bucket):
    """Best-effort clean-up, so one server serves many runs."""
    try:
        for page in s3.get_paginator("list_objects_v2").paginate(Bucket=bucket):
            for item in page.get("Contents", []):
                s3.delete_object(Bucket=bucket, Key=item["Key"])
        s3.delete_bucket(Bucket=bucket)
    except Exception as error:
        if "NoSuchBucket" not in str(error):  # a check that failed early made none
            print(f"clean-up of {bucket}: {error}", file=sys.stderr)


# Keys that need every kind of care in a request: spaces, "+", "%", "?", "#",
# non-ASCII letters, folders; and in fmhost's texts: quotes, backslashes and
# the pilcrow.
AWKWARD_KEYS = [
    "plain.txt",
    "with space and + plus.bin",
    "percent %2F and %.dat",
    "question?hash#amp&eq=.txt",
    "ünïcödé/日本語 ファイル.txt",
    "folder/sub folder/deep.txt",
    'quote " backslash \\ pilcrow ¶.txt',
]


def main(check):
    """Runs check(server, fmhost, workdir) with a fresh folder; exit codes for CTest."""
    if not os.environ.get("STV_S3_ENDPOINT"):
        print("skipped: STV_S3_ENDPOINT is not set")
        sys.exit(SKIP_CODE)
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} PATH-OF-FMHOST", file=sys.stderr)
        sys.exit(2)
    workdir = tempfile.mkdtemp(prefix="stv-crosscheck-")
    try:
        check(Server(), Fmhost(sys.argv[1]), workdir)
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("ok")
