"""What the stand-in services of the credential checks share: an HTTP
server on 127.0.0.1 on a free port, on threads of its own, answering
through the subclass's handle(method, path, headers, body) -> (status,
body, content type)."""
import http.server
import threading


class StandIn:
    server = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def handle(self, method, path, headers, body):
        raise NotImplementedError

    def start(self):
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                self.serve("GET")

            def do_PUT(self):
                self.serve("PUT")

            def do_POST(self):
                self.serve("POST")

            def serve(self, method):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                status, answer, content_type = stand_in.handle(method, self.path, self.headers, body)
                data = answer.encode()
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                except OSError:
                    pass  # the client gave up waiting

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
