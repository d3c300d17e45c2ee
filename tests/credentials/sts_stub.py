"""A stand-in for STS AssumeRole, for tests: StsStub(access_key,
secret_key).start() listens on 127.0.0.1 on a free port (.url) and answers
every POST / of Action=AssumeRole with the keys given, a new session token
and an Expiration `lifetime` seconds ahead, as STS writes them. It checks
no signature; it keeps each request's form fields and Authorization header
(`requests`) and every session token it handed out (`session_tokens`).
The keys are those of a real user of the S3 server under test, so the
server accepts what the "role" signs.
"""
import http.server
import secrets
import threading
import time
import urllib.parse

ANSWER = """<AssumeRoleResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/"><AssumeRoleResult>
<Credentials><AccessKeyId>{key}</AccessKeyId><SecretAccessKey>{secret}</SecretAccessKey>
<SessionToken>{token}</SessionToken><Expiration>{expiration}</Expiration></Credentials>
</AssumeRoleResult></AssumeRoleResponse>"""


class StsStub:
    def __init__(self, access_key, secret_key, lifetime=3600):
        self.access_key = access_key
        self.secret_key = secret_key
        self.lifetime = lifetime
        self.lock = threading.Lock()
        self.requests = []  # (form fields, Authorization header)
        self.session_tokens = []
        self.server = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def start(self):
        stub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
                status, answer = stub.answer(self.path, body, self.headers.get("Authorization", ""))
                data = answer.encode()
                self.send_response(status)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def answer(self, path, body, authorization):
        fields = {name: values[0] for name, values in urllib.parse.parse_qs(body).items()}
        with self.lock:
            self.requests.append((fields, authorization))
            if path != "/" or fields.get("Action") != "AssumeRole":
                return 400, "<ErrorResponse><Error><Code>InvalidAction</Code></Error></ErrorResponse>"
            token = "FwoGZXIvYXdzRole" + secrets.token_urlsafe(60)
            self.session_tokens.append(token)
        expiration = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + self.lifetime))
        return 200, ANSWER.format(key=self.access_key, secret=self.secret_key, token=token, expiration=expiration)
