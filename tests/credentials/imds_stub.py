#!/usr/bin/env python3
"""A stand-in for the EC2 instance metadata service (IMDSv2), for tests.

MetadataStub(access_key, secret_key).start() listens on 127.0.0.1 on a free
port (.url) and answers as the service does:

    PUT /latest/api/token                       with X-aws-ec2-metadata-token-ttl-seconds
                                                (1 to 21600): a new random token; 400
                                                without the header, 403 while
                                                refuse_tokens is set
    GET /latest/meta-data/iam/security-credentials/        the role's name
    GET /latest/meta-data/iam/security-credentials/ROLE    the credentials: the keys given,
                                                a new session token each time and an
                                                Expiration `lifetime` seconds ahead

A GET without a token it handed out (or with one past its life) gets 401,
as the service answers a request without the handshake; anything else 404.
Set `slow` to N and the next N requests are answered only after
`slow_seconds`. It counts token_requests and credential_fetches, and keeps
every token and session token it handed out (`secrets()`), so a test can
search a log for them. The keys it hands out are those of a real user of
the S3 server under test, so the server accepts what they sign; the
session token is made up, which RGW's plain users and moto both ignore.

Settings and counters may be read and changed from any thread while it runs.
Run alone (python3 imds_stub.py ACCESS_KEY SECRET_KEY [LIFETIME]) it prints
its address and serves until interrupted.
"""
import json
import os
import secrets
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stand_in import StandIn  # noqa: E402

TOKEN_PATH = "/latest/api/token"
ROLES_PATH = "/latest/meta-data/iam/security-credentials/"
MAX_TOKEN_LIFE = 21600


class MetadataStub(StandIn):
    def __init__(self, access_key, secret_key, role="stratovane-test-role", lifetime=3600):
        self.access_key = access_key
        self.secret_key = secret_key
        self.role = role
        self.lifetime = lifetime
        self.refuse_tokens = False
        self.slow = 0
        self.slow_seconds = 2.5
        self.token_requests = 0
        self.credential_fetches = 0
        self.lock = threading.Lock()
        self.tokens = {}  # token -> the time it stops being valid
        self.session_tokens = []

    def handle(self, method, path, headers, body):
        self.delay()
        if method == "PUT":
            return self.put(path, headers)
        if method == "GET":
            return self.get(path, headers)
        return 405, "Method Not Allowed", "text/plain"

    def secrets(self):
        with self.lock:
            return list(self.tokens) + list(self.session_tokens)

    def delay(self):
        with self.lock:
            slow = self.slow > 0
            self.slow -= 1 if slow else 0
        if slow:
            time.sleep(self.slow_seconds)

    def put(self, path, headers):
        if path != TOKEN_PATH:
            return 404, "Not Found", "text/plain"
        ttl = headers.get("X-aws-ec2-metadata-token-ttl-seconds", "")
        if not ttl.isdigit() or not 1 <= int(ttl) <= MAX_TOKEN_LIFE:
            return 400, "Bad Request", "text/plain"
        with self.lock:
            self.token_requests += 1
            if self.refuse_tokens:
                return 403, "Forbidden", "text/plain"
            token = "AQAEA" + secrets.token_urlsafe(40)
            self.tokens[token] = time.time() + int(ttl)
        return 200, token, "text/plain"

    def get(self, path, headers):
        with self.lock:
            valid_until = self.tokens.get(headers.get("X-aws-ec2-metadata-token", ""), 0)
            if valid_until < time.time():
                return 401, "Unauthorized", "text/plain"
            if path == ROLES_PATH:
                return 200, self.role, "text/plain"
            if path != ROLES_PATH + self.role:
                return 404, "Not Found", "text/plain"
            self.credential_fetches += 1
            session_token = "IQoJb3JpZ2luX2Vj" + secrets.token_urlsafe(60)
            self.session_tokens.append(session_token)
            expiration = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + self.lifetime))
            document = {"Code": "Success", "LastUpdated": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
                        "Type": "AWS-HMAC", "AccessKeyId": self.access_key, "SecretAccessKey": self.secret_key,
                        "Token": session_token, "Expiration": expiration}
        return 200, json.dumps(document), "application/json"


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        print(f"usage: {sys.argv[0]} ACCESS_KEY SECRET_KEY [LIFETIME]", file=sys.stderr)
        sys.exit(2)
    stub = MetadataStub(sys.argv[1], sys.argv[2], lifetime=int(sys.argv[3]) if len(sys.argv) == 4 else 3600)
    stub.start()
    print(f"listening on {stub.url}", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        stub.stop()
