"""HTTP transport: HTTP/1.1 with keep-alive, optional TLS, gzip, and the injected faults.

Each connection runs on its own thread (ThreadingHTTPServer); the TLS handshake happens on that
thread too, so a stalled client never blocks the listener.
"""

import gzip
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .faults import hold_open, reset_connection
from .framing import Request, redact_target

MAX_BODY = 32 * 1024 * 1024
GZIP_MIN = 1024
COMPRESSIBLE = ("application/json", "text/", "application/javascript")
IDLE_TIMEOUT = 120


class BodyTooLarge(Exception):
    pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "devservice/1.0"
    timeout = IDLE_TIMEOUT

    def version_string(self):
        return self.server_version

    def setup(self):
        super().setup()
        self.server.track(self.connection)

    def finish(self):
        self.server.untrack(self.connection)
        super().finish()

    def do_GET(self):
        self.serve()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_GET

    def serve(self):
        svc = self.server.service
        try:
            body = self.read_body()
        except BodyTooLarge:
            self.close_connection = True
            self.send_error(413, "Request body too large")
            return
        except (ValueError, OSError):
            self.close_connection = True
            self.send_error(400, "Malformed request body")
            return
        req = Request(self.command, self.path, self.headers, body, self.client_address[0])
        ends = svc.faults.ends()  # before the rule is taken: an end from then on reaches it
        fault = svc.faults.take(req.method, req.path)
        releases = svc.faults.releases() if fault and fault.action == "hold" else 0
        if fault and fault.action in ("hang", "reset"):
            self.close_connection = True
            if fault.action == "hang":
                hold_open(self.connection, fault.seconds, svc.stopping,
                          lambda: svc.faults.ended(ends))
            else:
                reset_connection(self.connection)
            return
        if fault and fault.action == "delay":
            time.sleep(fault.seconds)
        if fault and fault.action in ("status", "broken_body"):
            response = fault.response()
        else:
            response = svc.handle(req)
        if fault and fault.action == "hold" and svc.faults.hold(releases, fault.seconds,
                                                                 svc.stopping, ends):
            self.close_connection = True  # ended: nothing is sent
            return
        self.send(response, fault, ends)

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self.read_chunked()
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0:
            raise ValueError("negative length")
        if length > MAX_BODY:
            raise BodyTooLarge()
        return self.rfile.read(length)

    def read_chunked(self):
        parts, total = [], 0
        while True:
            size = int(self.rfile.readline(1024).split(b";")[0].strip(), 16)
            if size == 0:
                while self.rfile.readline(1024).strip():
                    pass
                return b"".join(parts)
            total += size
            if total > MAX_BODY:
                raise BodyTooLarge()
            parts.append(self.rfile.read(size))
            self.rfile.readline(8)

    def send(self, response, fault, ends=0):
        body, headers = response.body, dict(response.headers)
        if self.wants_gzip(response):
            body = gzip.compress(body)
            headers["Content-Encoding"] = "gzip"
            headers["Vary"] = "Accept-Encoding"
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        declared = len(body) * 2 if fault and fault.action == "truncate" else len(body)
        self.send_header("Content-Length", str(declared))
        headers.setdefault("Cache-Control", "no-store")
        for name, value in headers.items():
            self.send_header(name, value)
        if fault and fault.action == "truncate":
            self.close_connection = True
        self.end_headers()
        if fault and fault.action == "trickle":
            self.trickle(body, fault.seconds, ends)
        else:
            self.wfile.write(body)

    def trickle(self, body, seconds, ends):
        """Sends the body in 20 pieces over `seconds`; an end (or the service's stop) meanwhile
        closes the connection without the rest."""
        svc = self.server.service
        steps = max(1, min(len(body), 20))
        size = -(-len(body) // steps)
        for start in range(0, len(body), size):
            self.wfile.write(body[start:start + size])
            self.wfile.flush()
            if svc.faults.pause(seconds / steps, svc.stopping, ends):
                self.close_connection = True
                return

    def wants_gzip(self, response):
        accepted = self.headers.get("Accept-Encoding", "").lower()
        return ("gzip" in accepted and len(response.body) >= GZIP_MIN
                and response.content_type.startswith(COMPRESSIBLE))

    def log_request(self, code="-", size="-"):
        if not self.server.quiet:
            sys.stderr.write('%s "%s %s" %s\n' % (self.client_address[0], self.command,
                                                   redact_target(self.path), code))

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            sys.stderr.write("%s %s\n" % (self.client_address[0], fmt % args))


class DevHTTPServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, address, service, ssl_context=None, quiet=False):
        self.service = service
        self.ssl_context = ssl_context
        self.quiet = quiet
        self.connections = set()
        self.connections_lock = threading.Lock()
        self.address_family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        super().__init__(address, Handler)

    def track(self, connection):
        with self.connections_lock:
            self.connections.add(connection)

    def untrack(self, connection):
        with self.connections_lock:
            self.connections.discard(connection)

    def close_connections(self):
        """Ends the open connections (idle keep-alive ones included), so nothing is answered
        after the service stopped."""
        with self.connections_lock:
            connections = list(self.connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def finish_request(self, request, client_address):
        if self.ssl_context is None:
            super().finish_request(request, client_address)
            return
        request.settimeout(10)
        try:
            secure = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            secure.settimeout(None)
            super().finish_request(secure, client_address)
        finally:
            secure.close()

    def handle_error(self, request, client_address):
        if not self.quiet:
            super().handle_error(request, client_address)


class Listener:
    """A running server on its own thread; `stop` ends it and every connection it holds open."""

    def __init__(self, service, host="127.0.0.1", port=0, ssl_context=None, quiet=False,
                 poll_interval=0.5):
        """poll_interval: how soon `stop` is noticed; tests that start many services shorten it."""
        self.service = service
        self.httpd = DevHTTPServer((host, port), service, ssl_context, quiet)
        self.scheme = "https" if ssl_context else "http"
        self.host = host
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever,
                                       kwargs={"poll_interval": poll_interval},
                                       name="devservice", daemon=True)

    @property
    def url(self):
        host = "[%s]" % self.host if ":" in self.host else self.host
        return "%s://%s:%d" % (self.scheme, host, self.port)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.service.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd.close_connections()
        self.thread.join()
