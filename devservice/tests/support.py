"""Fixture: a fresh service on a free loopback port per test, and a small HTTP client for it."""

import http.client
import json
import unittest
from urllib.parse import parse_qs, urlencode, urlsplit

from devservice import seed
from devservice.config import Config
from devservice.server import Listener
from devservice.service import DevService

FAST_HASH = 1000


class Reply:
    def __init__(self, response):
        self.status = response.status
        self.headers = {k.lower(): v for k, v in response.getheaders()}
        self.body = response.read()

    @property
    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "<Reply %d %r>" % (self.status, self.body[:300])


class Client:
    """Requests framed as the desktop client frames them; `token` goes into the carriers named."""

    def __init__(self, base_url, ssl_context=None):
        parts = urlsplit(base_url)
        self.host, self.port, self.https = parts.hostname, parts.port, parts.scheme == "https"
        self.ssl_context = ssl_context

    def connect(self, timeout=10):
        if self.https:
            return http.client.HTTPSConnection(self.host, self.port, timeout=timeout,
                                               context=self.ssl_context)
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, method, path, body=None, *, token=None, carriers=("header", "cookie", "body",
                "query"), query=None, headers=None, raw=None, timeout=10):
        headers = dict(headers or {})
        headers.setdefault("Accept", "application/json")
        query = dict(query or {})
        if token is not None:
            if "header" in carriers:
                headers["Authorization"] = "Bearer " + token
            if "cookie" in carriers:
                headers["Cookie"] = "admin_session_token=" + token
            if "body" in carriers and body is not None:
                body = dict(body, session_token=token)
            if "query" in carriers and (body is None or method == "DELETE"):
                query["session_token"] = token
        data = raw
        if body is not None:
            data = json.dumps(body).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        if query:
            path += ("&" if "?" in path else "?") + urlencode(query)
        conn = self.connect(timeout)
        try:
            conn.request(method, path, body=data, headers=headers)
            return Reply(conn.getresponse())
        finally:
            conn.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, {} if body is None else body, **kw)

    def delete(self, path, body=None, **kw):
        return self.request("DELETE", path, body, **kw)

    def admin(self, method, path, body=None):
        return self.request(method, "/__devservice/" + path, body,
                            headers={"Content-Type": "application/json"})

    def login(self, username, password=None, **fields):
        reply = self.post("/api/login", dict({"username_or_email": username,
                                               "password": password or username + "-password",
                                               "remember_me": True}, **fields))
        if reply.status != 200:
            raise AssertionError("sign-in of %s failed: %r" % (username, reply))
        return reply.json["session_token"]


NEWCOMER = {"subject": "3003", "email": "newcomer@example.com", "username": "newcomer"}
DONE = "/__desktop_oauth_done"


def query_of(location):
    return {k: v[0] for k, v in parse_qs(urlsplit(location).query).items()}


def oauth(client, provider, identity=NEWCOMER, action="login", token=None, refuse=None):
    """Runs the popup's redirects as a browser would, choosing `identity` on the provider's page
    (or answering with the provider error `refuse`); returns the query of the final redirect to
    /__desktop_oauth_done."""
    headers = {"Cookie": "admin_session_token=" + token} if token else {}
    reply = client.get("/api/oauth/admin/%s/authorize?%s" % (
        provider, urlencode({"action": action, "redirect_uri": DONE})), headers=headers)
    location = reply.headers["location"]
    if location.startswith(DONE):
        return query_of(location)
    state = query_of(location)["state"]
    if refuse:
        callback = "/api/oauth/admin/%s/callback?%s" % (provider, urlencode(
            {"state": state, "error": refuse}))
    else:
        consent = client.get("/__fake_oauth/%s/approve?%s" % (provider, urlencode(
            dict(identity, state=state))))
        callback = consent.headers["location"]
    done = client.get(callback).headers["location"]
    assert done.startswith(DONE + "?"), done
    return query_of(done)


class ServiceTest(unittest.TestCase):
    """Each test gets its own service with an empty (or, with `demo`, the demo) database."""

    demo = False
    settings = {}

    def setUp(self):
        config = Config(test_mode=True, pbkdf2_iterations=FAST_HASH)
        config.update(self.settings)
        self.svc = DevService(config)
        self.listener = Listener(self.svc, quiet=True, poll_interval=0.01)
        self.svc.public_url = self.listener.url
        if self.demo:
            with self.svc.store.transaction():
                seed.seed_demo(self.svc)
        self.listener.start()
        self.addCleanup(self.listener.stop)
        self.client = Client(self.listener.url)

    def make_user(self, username, **fields):
        body = dict({"username": username, "email": username + "@example.org",
                     "password": username + "-password"}, **fields)
        reply = self.client.admin("POST", "users", body)
        self.assertEqual(reply.status, 200, reply)
        return reply.json["user"]

    def hold_clock(self):
        """Stops the service's clock until the test moves it, so that calls whose results carry
        the time see the same moment however slow the machine is."""
        reply = self.client.admin("POST", "clock", {"hold": True})
        self.assertEqual(reply.status, 200, reply)

    def release_clock(self):
        reply = self.client.admin("POST", "clock", {"hold": False})
        self.assertEqual(reply.status, 200, reply)

    def assertFailure(self, reply, status, code):
        """A failure answer: the status, "success" false and the code in either form."""
        self.assertEqual(reply.status, status, reply)
        body = reply.json
        self.assertIs(body["success"], False)
        self.assertEqual(body.get("error_code", body.get("code")), code, body)
        self.assertTrue(body.get("message") or body.get("error"), body)
        return body
