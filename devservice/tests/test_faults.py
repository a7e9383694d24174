"""Fault injection: the next N requests of a path fail in the chosen way, then all is normal."""

import http.client
import json
import socket
import threading
import time

from devservice import faults
from devservice.tests.support import ServiceTest

PROVIDERS = "/api/oauth/admin/providers"


class Faults(ServiceTest):
    def inject(self, **rule):
        reply = self.client.admin("POST", "faults", rule)
        self.assertEqual(reply.status, 200, reply)

    def assertNormal(self):
        reply = self.client.get(PROVIDERS)
        self.assertEqual(reply.status, 200, reply)
        self.assertTrue(reply.json["success"])

    def test_status_for_the_next_n_requests(self):
        self.inject(path=PROVIDERS, action="status", status=503, times=2)
        for _ in range(2):
            self.assertFailure(self.client.get(PROVIDERS), 503, "INJECTED")
        self.assertNormal()

    def test_status_with_own_body_and_headers(self):
        self.inject(path=PROVIDERS, action="status", status=429, headers={"Retry-After": "30"},
                    body='{"success": false, "message": "Slow down"}')
        reply = self.client.get(PROVIDERS)
        self.assertEqual((reply.status, reply.headers["retry-after"], reply.json["message"]),
                         (429, "30", "Slow down"))
        self.inject(path="/api/applications/*", action="status", status=502,
                    body="<html>Bad gateway</html>", content_type="text/html")
        html = self.client.get("/api/applications/1/export/keys")
        self.assertEqual((html.status, html.headers["content-type"]), (502, "text/html"))

    def test_method_and_prefix_select_the_requests(self):
        self.inject(path="/api/oauth/*", method="POST", action="status", status=500, times=None)
        self.assertNormal()
        for _ in range(3):
            self.assertEqual(self.client.post("/api/oauth/admin/link", {}).status, 500)
        self.client.admin("DELETE", "faults")
        self.assertEqual(self.client.post("/api/oauth/admin/link", {}).status, 400)

    def test_broken_body_is_cut_json(self):
        self.inject(path=PROVIDERS, action="broken_body")
        reply = self.client.get(PROVIDERS)
        self.assertEqual(reply.status, 200)
        with self.assertRaises(ValueError):
            json.loads(reply.body)
        self.assertNormal()

    def test_delay_and_trickle_still_answer_in_full(self):
        for action in ("delay", "trickle"):
            with self.subTest(action=action):
                self.inject(path=PROVIDERS, action=action, seconds=0.3)
                started = time.monotonic()
                self.assertNormal()
                self.assertGreaterEqual(time.monotonic() - started, 0.25)

    def test_hang_holds_the_connection_without_answer(self):
        self.inject(path=PROVIDERS, action="hang", seconds=5)
        with self.assertRaises(socket.timeout):
            self.client.get(PROVIDERS, timeout=0.5)
        self.assertNormal()

    def test_hold_keeps_the_answer_until_released(self):
        self.inject(path=PROVIDERS, action="hold", seconds=20)
        replies = []
        waiter = threading.Thread(target=lambda: replies.append(self.client.get(PROVIDERS)))
        waiter.start()
        time.sleep(0.3)
        self.assertEqual(replies, [], "held until released")
        journal = self.client.admin("GET", "journal").json["requests"]
        self.assertEqual(journal[-1]["path"], PROVIDERS, "the request was handled at once")
        self.client.admin("POST", "faults/release", {})
        waiter.join(5)
        self.assertFalse(waiter.is_alive())
        self.assertEqual(replies[0].status, 200)
        self.assertTrue(replies[0].json["success"])
        self.assertNormal()

    def test_end_closes_every_answer_still_held_or_dripping(self):
        self.inject(path=PROVIDERS, action="hold", seconds=20)
        self.inject(path=PROVIDERS, action="hang", seconds=20)
        self.inject(path=PROVIDERS, action="trickle", seconds=20)
        outcomes = []

        def fetch():
            try:
                outcomes.append(self.client.get(PROVIDERS, timeout=10).status)
            except (http.client.HTTPException, OSError) as error:
                outcomes.append(type(error).__name__)

        waiters = [threading.Thread(target=fetch) for _ in range(3)]
        for waiter in waiters:
            waiter.start()
        deadline = time.monotonic() + 5
        while self.client.admin("GET", "faults").json["faults"] and time.monotonic() < deadline:
            time.sleep(0.02)  # until each request has taken its rule
        started = time.monotonic()
        self.assertEqual(self.client.admin("POST", "faults/end", {}).status, 200)
        for waiter in waiters:
            waiter.join(5)
        self.assertLess(time.monotonic() - started, 2, "ended at once, not at their time")
        self.assertEqual(len(outcomes), 3)
        self.assertNotIn(200, outcomes, "none was answered in full")
        self.assertNormal()

    def test_a_release_while_the_held_request_is_handled_counts(self):
        # The request is in the journal once its handling starts; a release the test makes on
        # seeing it may come before the answer starts waiting.
        registry, stopping = faults.FaultRegistry(), threading.Event()
        arrived = registry.releases()
        registry.release()
        started = time.monotonic()
        registry.hold(arrived, 5, stopping)
        self.assertLess(time.monotonic() - started, 1)

    def test_reset_and_truncate_break_the_connection(self):
        cases = [("reset", (ConnectionResetError, http.client.RemoteDisconnected)),
                 ("truncate", (http.client.IncompleteRead,))]
        for action, errors in cases:
            with self.subTest(action=action):
                self.inject(path=PROVIDERS, action=action)
                with self.assertRaises(errors):
                    self.client.get(PROVIDERS)
                self.assertNormal()

    def test_rules_are_checked(self):
        cases = [{"action": "status"}, {"path": "api", "action": "status"},
                 {"path": "/x", "action": "explode"}, {"path": "/x", "action": "status", "times": 0},
                 {"path": "/x", "action": "status", "status": 42},
                 {"path": "/x", "action": "delay", "seconds": "1"}]
        for rule in cases:
            with self.subTest(rule=rule):
                self.assertFailure(self.client.admin("POST", "faults", rule), 400, "BAD_FAULT")
        self.assertEqual(self.client.admin("GET", "faults").json["faults"], [])

    def test_controls_are_never_faulted_and_refuse_web_pages(self):
        self.inject(path="/*", action="status", status=500, times=None)
        self.assertEqual(self.client.admin("GET", "faults").status, 200)
        self.client.admin("DELETE", "faults")
        from_page = self.client.request("POST", "/__devservice/reset", {},
                                        headers={"Origin": "https://evil.example"})
        self.assertFailure(from_page, 403, "FORBIDDEN")
        form = self.client.request("POST", "/__devservice/reset", raw=b"",
                                   headers={"Content-Type": "text/plain"})
        self.assertFailure(form, 415, "UNSUPPORTED_MEDIA_TYPE")
        rebound = self.client.request("GET", "/__devservice/health",
                                      headers={"Host": "attacker.example:80"})
        self.assertFailure(rebound, 403, "FORBIDDEN")
