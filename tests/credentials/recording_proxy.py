"""The fault proxy (tests/fault/fault_proxy.py) in front of the S3 server,
recording what each request was signed with: its access key ID and its
session token, and the service it was signed for. A request that `hold` matches waits `hold_seconds` before it
is passed on, so whatever signs after it signs later: the way a test makes
temporary credentials come due in the middle of an upload."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault"))
from fault_proxy import FaultProxy  # noqa: E402

CREDENTIAL = re.compile(r"Credential=([^/]+)/[0-9]{8}/[^/]+/([^/]+)/aws4_request")


class Signed:
    def __init__(self, request):
        self.method = request.method
        self.path = request.path
        self.query = request.query
        found = CREDENTIAL.search(request.header("authorization") or "")
        self.access_key, self.service = found.groups() if found else (None, None)
        self.token = request.header("x-amz-security-token")

    def __repr__(self):
        return f"{self.method} {self.path}?{self.query} signed by {self.access_key}"


class RecordingProxy(FaultProxy):
    def __init__(self, upstream, rules=(), hold=None, hold_seconds=0.0):
        super().__init__(upstream, {"rules": list(rules)})
        self.hold = hold
        self.hold_seconds = hold_seconds
        self.signed = []

    def note(self, request, outcome):
        super().note(request, outcome)
        with self.lock:
            self.signed.append(Signed(request))
        if self.hold and self.hold(request):
            time.sleep(self.hold_seconds)

    def requests_signed(self):
        with self.lock:
            return list(self.signed)
