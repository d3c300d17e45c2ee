"""A stand-in for STS AssumeRole, for tests: StsStub(access_key,
secret_key).start() listens on 127.0.0.1 on a free port (.url) and answers
every POST / of Action=AssumeRole with the keys given, a new session token
and an Expiration `lifetime` seconds ahead, as STS writes them. It checks
no signature; it keeps each request's form fields and Authorization header
(`requests`) and every session token it handed out (`session_tokens`).
The keys are those of a real user of the S3 server under test, so the
server accepts what the "role" signs.
"""
import os
import secrets
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stand_in import StandIn  # noqa: E402

ANSWER = """<AssumeRoleResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/"><AssumeRoleResult>
<Credentials><AccessKeyId>{key}</AccessKeyId><SecretAccessKey>{secret}</SecretAccessKey>
<SessionToken>{token}</SessionToken><Expiration>{expiration}</Expiration></Credentials>
</AssumeRoleResult></AssumeRoleResponse>"""


class StsStub(StandIn):
    def __init__(self, access_key, secret_key, lifetime=3600):
        self.access_key = access_key
        self.secret_key = secret_key
        self.lifetime = lifetime
        self.lock = threading.Lock()
        self.requests = []  # (form fields, Authorization header)
        self.session_tokens = []

    def handle(self, method, path, headers, body):
        fields = {name: values[0] for name, values in urllib.parse.parse_qs(body.decode()).items()}
        authorization = headers.get("Authorization", "")
        with self.lock:
            self.requests.append((fields, authorization))
            if method != "POST" or path != "/" or fields.get("Action") != "AssumeRole":
                return 400, "<ErrorResponse><Error><Code>InvalidAction</Code></Error></ErrorResponse>", "text/xml"
            token = "FwoGZXIvYXdzRole" + secrets.token_urlsafe(60)
            self.session_tokens.append(token)
        expiration = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + self.lifetime))
        answer = ANSWER.format(key=self.access_key, secret=self.secret_key, token=token, expiration=expiration)
        return 200, answer, "text/xml"
