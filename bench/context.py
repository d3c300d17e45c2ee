"""What every workload needs: the server, the tools, the folders, and checks.

Bench is built once per harness run from the environment that bench/run.sh
sets. It owns a boto3 client for preparing and checking (never measured), the
Fm runner for our side, and the command lines and environments of the peers.
Every measured run is checked afterwards (object size, downloaded bytes, keys
read), so a fast wrong answer counts as a failure, not as a time.
"""

import filecmp
import os
import shutil
import subprocess
from pathlib import Path

import fmscript
import measure
from boto_client import make_client

BENCH_DIR = Path(__file__).resolve().parent


class Bench:
    def __init__(self, work, raw, rounds):
        self.work = Path(work)
        self.raw = Path(raw)
        self.rounds = rounds
        self.endpoint = os.environ["BENCH_ENDPOINT"]
        self.s3 = make_client(max_pool_connections=32)
        self.fm = fmscript.Fm(os.environ["BENCH_FMHOST"], self.endpoint,
                              os.environ["AWS_ACCESS_KEY_ID"],
                              os.environ["AWS_SECRET_ACCESS_KEY"])
        self.server_pids = [int(p) for p in os.environ.get("BENCH_SERVER_PIDS", "").split()]
        self.python = os.environ.get("BENCH_PYTHON", "python3")
        self.aws = os.environ.get("BENCH_AWS", "aws")
        self.peer_env = self._peer_env()
        self.rclone_config = self._rclone_config()

    def _peer_env(self):
        env = dict(os.environ)
        # rclone refuses to start with a CA bundle set, and the loopback
        # server speaks plain HTTP, so no peer needs one.
        env.pop("AWS_CA_BUNDLE", None)
        # No user configuration may tune a peer: each runs with its defaults.
        env["AWS_CONFIG_FILE"] = str(self.work / "aws-config")
        env["AWS_SHARED_CREDENTIALS_FILE"] = str(self.work / "aws-credentials")
        env["AWS_DEFAULT_REGION"] = "us-east-1"
        (self.work / "aws-config").write_text("[default]\n")
        (self.work / "aws-credentials").write_text("")
        return env

    def _rclone_config(self):
        path = self.work / "rclone.conf"
        path.write_text("[bench]\ntype = s3\nprovider = Ceph\nregion = us-east-1\n"
                        f"endpoint = {self.endpoint}\n"
                        f"access_key_id = {os.environ['AWS_ACCESS_KEY_ID']}\n"
                        f"secret_access_key = {os.environ['AWS_SECRET_ACCESS_KEY']}\n")
        path.chmod(0o600)
        return path

    def measure(self, argv, log_stem):
        """One measured peer process."""
        return measure.run(argv, log_stem, env=self.peer_env, server_pids=self.server_pids)

    # Command lines of the peers.
    def awscli(self, *args):
        return [self.aws, "--endpoint-url", self.endpoint, "s3", *args,
                "--only-show-errors", "--no-progress"]

    def boto(self, *args):
        return [self.python, str(BENCH_DIR / "boto_peer.py"), *map(str, args)]

    def rclone(self, *args):
        return ["rclone", "--config", str(self.rclone_config), *map(str, args)]

    def curl_config(self, name, url, **options):
        """A curl config file: curl reads the link from it, so no signature
        reaches a command line or a log. Options are curl's long names."""
        config = self.work / name
        config.write_text(curl_entry(url, **options))
        return config

    def curl(self, url, config_name, *args):
        return ["curl", "-sS", "--fail", "-K", str(self.curl_config(config_name, url)), *args]

    def curl_streams(self, configs, flush=False):
        return [self.python, str(BENCH_DIR / "curl_streams.py"), *(["--flush"] if flush else []),
                *map(str, configs)]

    def presign(self, method, bucket, key):
        return self.s3.generate_presigned_url(method, Params={"Bucket": bucket, "Key": key},
                                              ExpiresIn=3600)

    # Buckets and checks.
    def ensure_bucket(self, bucket):
        existing = {b["Name"] for b in self.s3.list_buckets().get("Buckets", [])}
        if bucket not in existing:
            self.s3.create_bucket(Bucket=bucket)

    def object_size(self, bucket, key):
        try:
            return self.s3.head_object(Bucket=bucket, Key=key)["ContentLength"]
        except self.s3.exceptions.ClientError:
            return None

    def delete_prefix(self, bucket, prefix=""):
        pages = self.s3.get_paginator("list_objects_v2").paginate(Bucket=bucket, Prefix=prefix)
        for page in pages:
            keys = [{"Key": o["Key"]} for o in page.get("Contents", [])]
            if keys:
                self.s3.delete_objects(Bucket=bucket, Delete={"Objects": keys, "Quiet": True})

    def settle(self):
        """Lets the server reclaim deleted objects before the next big run."""
        command = os.environ.get("BENCH_SERVER_SETTLE")
        if command:
            subprocess.run(command, shell=True, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def curl_entry(url, **options):
    """One transfer in curl's config-file syntax."""
    lines = [f'url = "{url}"'] + [f'{k.replace("_", "-")} = "{v}"' for k, v in options.items()]
    return "\n".join(lines) + "\n"


def same_file(expected, actual):
    """Empty when actual holds exactly expected's bytes, else the reason."""
    actual = Path(actual)
    if not actual.is_file():
        return f"no file at {actual}"
    size, want = actual.stat().st_size, Path(expected).stat().st_size
    if size != want:
        return f"{actual.name} has {size} bytes, expected {want}"
    return "" if filecmp.cmp(expected, actual, shallow=False) else f"{actual.name} differs"


def remove(path):
    path = Path(path)
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()
