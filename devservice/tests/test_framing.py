"""The common framing: token carriers, 401s, JSON bodies, error forms, keep-alive, gzip, 429."""

import gzip
import http.client
import json
import socket

from devservice.framing import redact_target
from devservice.tests.support import ServiceTest


class TokenRules(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def test_each_carrier_alone_authenticates(self):
        cases = [("GET", "/api/applications", "header"),
                 ("GET", "/api/applications", "cookie"),
                 ("GET", "/api/applications", "query"),
                 ("POST", "/api/validate-session", "body")]
        for method, path, carrier in cases:
            with self.subTest(carrier=carrier):
                body = {} if method == "POST" else None
                reply = self.client.request(method, path, body, token=self.token,
                                            carriers=(carrier,))
                self.assertEqual(reply.status, 200, reply)
                self.assertIs(reply.json["success"], True)

    def test_missing_unknown_expired_and_revoked_tokens_get_401(self):
        expired = self.client.login("alice")
        self.client.admin("POST", "sessions/expire", {"token": expired})
        revoked = self.client.login("bob")
        self.client.post("/api/logout", token=revoked)
        cases = [(None, "AUTH_REQUIRED"), ("not-a-session", "INVALID_SESSION"),
                 (expired, "SESSION_EXPIRED"), (revoked, "INVALID_SESSION")]
        for token, code in cases:
            with self.subTest(code=code, token=token):
                reply = self.client.get("/api/applications", token=token)
                self.assertFailure(reply, 401, code)

    def test_session_lifetime_depends_on_remember_me(self):
        short = self.client.login("alice", remember_me=False)
        self.client.admin("POST", "clock", {"advance": 13 * 3600})
        self.assertFailure(self.client.get("/api/applications", token=short), 401,
                           "SESSION_EXPIRED")
        self.assertEqual(self.client.get("/api/applications", token=self.token).status, 200)
        self.client.admin("POST", "clock", {"advance": 30 * 86400})
        self.assertFailure(self.client.get("/api/applications", token=self.token), 401,
                           "SESSION_EXPIRED")

    def test_carriers_that_disagree_are_refused(self):
        other = self.client.login("alice")
        reply = self.client.get("/api/applications", token=self.token,
                                headers={"Cookie": "admin_session_token=" + other},
                                carriers=("header",))
        self.assertFailure(reply, 400, "TOKEN_CONFLICT")

    def test_a_token_is_never_written_to_the_request_log(self):
        cases = [("/api/x?session_token=abc&format=csv", "/api/x?session_token=***&format=csv"),
                 ("/api/x?a=1&session_token=abc", "/api/x?a=1&session_token=***"),
                 ("/api/x?my_session_token=abc", "/api/x?my_session_token=abc"),
                 ("/api/x", "/api/x")]
        for target, logged in cases:
            self.assertEqual(redact_target(target), logged)


class Bodies(ServiceTest):
    def test_request_bodies_must_be_json_objects(self):
        cases = [(b"username_or_email=a", "application/x-www-form-urlencoded", 415,
                  "UNSUPPORTED_MEDIA_TYPE"),
                 (b'{"username_or_email": ', "application/json", 400, "INVALID_JSON"),
                 (b'["a"]', "application/json", 400, "INVALID_JSON"),
                 (b"\xff\xfe", "application/json", 400, "INVALID_JSON"),
                 (b'{"a":' * 100000 + b"1" + b"}" * 100000, "application/json", 400,
                  "INVALID_JSON")]
        for raw, content_type, status, code in cases:
            with self.subTest(raw=raw[:20]):
                reply = self.client.request("POST", "/api/login", raw=raw,
                                            headers={"Content-Type": content_type})
                self.assertFailure(reply, status, code)

    def test_chunked_request_body_is_read(self):
        conn = self.client.connect()
        payload = json.dumps({"username_or_email": "nobody", "password": "x"}).encode()
        conn.request("POST", "/api/login", body=iter([payload[:10], payload[10:]]),
                     headers={"Content-Type": "application/json"}, encode_chunked=True)
        reply = conn.getresponse()
        self.assertEqual(reply.status, 401)
        self.assertEqual(json.loads(reply.read())["error_code"], "INVALID_CREDENTIALS")
        conn.close()

    def test_unknown_path_and_wrong_method(self):
        self.assertFailure(self.client.get("/api/nothing-here"), 404, "NOT_FOUND")
        reply = self.client.get("/api/login")
        self.assertFailure(reply, 405, "METHOD_NOT_ALLOWED")
        self.assertEqual(reply.headers["allow"], "POST")

    def test_error_forms_message_and_error(self):
        modern = self.client.post("/api/login", {"username_or_email": "x", "password": "y"}).json
        self.assertIn("message", modern)
        self.assertIn("error_code", modern)
        legacy = self.client.get("/api/oauth/admin/status").json
        self.assertEqual(set(legacy), {"success", "error", "code"})
        self.assertEqual(legacy["code"], "AUTH_REQUIRED")


class Transport(ServiceTest):
    demo = True

    def test_one_connection_serves_several_requests(self):
        conn = self.client.connect()
        for _ in range(3):
            conn.request("GET", "/api/oauth/admin/providers")
            reply = conn.getresponse()
            self.assertEqual(reply.status, 200)
            self.assertTrue(json.loads(reply.read())["success"])
        conn.close()

    def test_stopping_ends_kept_alive_connections(self):
        conn = self.client.connect()
        conn.request("GET", "/api/oauth/admin/providers")
        conn.getresponse().read()
        self.listener.stop()
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            conn.request("GET", "/api/oauth/admin/providers")
            conn.getresponse()
        conn.close()

    def test_large_answers_are_gzipped_when_accepted(self):
        token = self.client.login("demo")
        plain = self.client.get("/api/applications/1/manage", token=token)
        packed = self.client.get("/api/applications/1/manage", token=token,
                                 headers={"Accept-Encoding": "gzip, deflate"})
        self.assertNotIn("content-encoding", plain.headers)
        self.assertEqual(packed.headers["content-encoding"], "gzip")
        self.assertLess(len(packed.body), len(plain.body))
        self.assertEqual(json.loads(gzip.decompress(packed.body))["data"]["keys_count"],
                         plain.json["data"]["keys_count"])
        small = self.client.get("/api/oauth/admin/providers",
                                headers={"Accept-Encoding": "gzip"})
        self.assertNotIn("content-encoding", small.headers)

    def test_too_many_failed_sign_ins_answer_429_with_retry_after(self):
        self.client.admin("POST", "config", {"login_limit": 3, "captcha_mode": "off"})
        for _ in range(3):
            self.client.post("/api/login", {"username_or_email": "demo", "password": "wrong"})
        reply = self.client.post("/api/login", {"username_or_email": "demo",
                                                "password": "demo-password"})
        self.assertFailure(reply, 429, "RATE_LIMITED")
        self.assertTrue(1 <= int(reply.headers["retry-after"]) <= 900)

    def test_oversized_body_is_refused_without_reading_it(self):
        with socket.create_connection((self.client.host, self.client.port), timeout=5) as sock:
            sock.sendall(b"POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         b"Content-Type: application/json\r\nContent-Length: 999999999\r\n\r\n")
            reply = http.client.HTTPResponse(sock)
            reply.begin()
            self.assertEqual(reply.status, 413)
