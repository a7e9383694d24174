"""The demo data (the same on every start, a year of history) and the loopback test controls."""

import time
import unittest

from devservice import seed
from devservice.clock import Clock, iso
from devservice.config import Config
from devservice.service import DevService
from devservice.tests.support import FAST_HASH, ServiceTest

YEAR = 365 * 86400


def seeded(at=None):
    """The demo data; seeded with the clock standing at `at` when given (records keep times, so
    two seeds compared must see the same clock)."""
    svc = DevService(Config(pbkdf2_iterations=FAST_HASH))
    if at is not None:
        svc.clock = Clock(wall=lambda: at)
    with svc.store.transaction():
        seed.seed_demo(svc)
    return svc


def fingerprint(svc):
    queries = ("SELECT id, app_id, key, generation_hash, redeemed_by FROM license_keys ORDER BY id",
               "SELECT id, app_id, username, hwid, status FROM customers ORDER BY id",
               "SELECT id, name, api_key, secret_key FROM applications ORDER BY id",
               "SELECT app_id, kind, data FROM app_records ORDER BY id")
    return [[tuple(row) for row in svc.db.execute(q)] for q in queries]


class DemoData(unittest.TestCase):
    def test_every_start_seeds_the_same_data(self):
        at = time.time()
        self.assertEqual(fingerprint(seeded(at)), fingerprint(seeded(at)))

    def test_history_spans_the_last_year(self):
        svc = seeded()
        now = svc.now()
        for table, column in (("customers", "created_at"), ("license_keys", "created_at"),
                              ("app_logs", "created_at"), ("audit_logs", "created_at")):
            with self.subTest(table=table):
                times = [row[0] for row in svc.db.execute(
                    "SELECT %s FROM %s WHERE app_id = 1" % (column, table))]
                self.assertGreater(len(times), 20)
                self.assertTrue(all(now - YEAR - 86400 <= t <= now for t in times))
                halves = {t >= now - YEAR // 2 for t in times}
                self.assertEqual(halves, {True, False}, "both halves of the year hold events")


class HeldClock(unittest.TestCase):
    def test_a_held_clock_stands_still_until_moved_and_goes_on_from_there(self):
        wall = [1000.0]
        clock = Clock(wall=lambda: wall[0])
        steps = [  # (what happens, the wall time then, the clock's time after it)
            ("hold", 1000, 1000), ("wait", 1050, 1000), ("advance 5", 1050, 1005),
            ("hold", 1060, 1005),  # holding a held clock keeps its moment
            ("release", 1060, 1005), ("wait", 1070, 1015), ("advance 5", 1070, 1020),
            ("release", 1080, 1030),  # releasing a running clock changes nothing
            ("hold", 1080, 1030), ("reset", 1090, 1090),
        ]
        for what, at, expected in steps:
            wall[0] = at
            verb, _, seconds = what.partition(" ")
            if verb == "advance":
                clock.advance(float(seconds))
            elif verb != "wait":
                getattr(clock, verb)()
            self.assertEqual(clock.now(), expected, "after %s at %d" % (what, at))


class Reset(ServiceTest):
    demo = True

    def test_reset_restores_the_demo_and_the_settings(self):
        token = self.client.login("demo")
        self.client.delete("/api/applications/1", token=token)
        self.client.admin("POST", "config", {"captcha_mode": "always"})
        self.client.admin("POST", "faults", {"path": "/api/x", "action": "status"})
        self.client.admin("POST", "reset", {"demo": True})
        self.assertEqual(self.client.admin("GET", "config").json["config"]["captcha_mode"],
                         self.svc.initial_config.captcha_mode)
        self.assertEqual(self.client.admin("GET", "faults").json["faults"], [])
        names = [a["name"] for a in self.client.get(
            "/api/applications", token=self.client.login("demo")).json["applications"]]
        self.assertIn("Nebula Launcher", names)
        self.assertEqual(self.client.get("/api/applications", token=token).status, 401)

    def test_reset_without_demo_leaves_nothing(self):
        self.client.admin("POST", "reset", {"demo": False})
        reply = self.client.post("/api/login", {"username_or_email": "demo",
                                                "password": "demo-password"})
        self.assertFailure(reply, 401, "INVALID_CREDENTIALS")


class Controls(ServiceTest):
    settings = {"captcha_mode": "off"}

    def test_journal_and_outbox_show_what_the_client_sent_and_was_mailed(self):
        self.client.post("/api/register", {"username": "joan", "email": "jo@example.org",
                                           "password": "secret-1", "accept_terms": True},
                         token="tok", carriers=("header",))
        sent = self.client.admin("GET", "journal?path=/api/register").json["requests"]
        self.assertEqual(len(sent), 1)
        self.assertEqual(sent[0]["headers"]["authorization"], "Bearer tok")
        self.assertEqual(sent[0]["body"]["username"], "joan")
        mails = self.client.admin("GET", "outbox?to=JO@example.org").json["mails"]
        self.assertEqual([m["kind"] for m in mails], ["verify"])
        self.assertEqual(self.client.admin("GET", "outbox?to=x@example.org").json["mails"], [])
        self.client.admin("POST", "config", {"test_mode": False})
        self.client.get("/api/oauth/admin/providers")
        self.assertEqual(len(self.client.admin("GET", "journal").json["requests"]), 1,
                         "nothing is journalled outside test mode")

    def test_settings_are_checked(self):
        cases = [{"captcha_mode": "sometimes"}, {"session_hours": "12"}, {"test_mode": 1},
                 {"no_such_setting": True}]
        for change in cases:
            with self.subTest(change=change):
                self.assertFailure(self.client.admin("POST", "config", change), 400, "BAD_SETTING")

    def test_the_clock_control_holds_moves_and_releases_the_clock(self):
        wall = [1000.0]
        self.svc.clock = Clock(wall=lambda: wall[0])
        steps = [  # (body, the wall time when sent, the service's time answered)
            ({"hold": True}, 1000, 1000), ({"advance": 1}, 1100, 1001),
            ({"hold": False}, 1100, 1001), ({"advance": 0}, 1110, 1011),
            ({"hold": True, "advance": 2}, 1120, 1023), ({"advance": 0}, 1200, 1023),
        ]
        for body, at, expected in steps:
            wall[0] = at
            reply = self.client.admin("POST", "clock", body)
            self.assertEqual(reply.status, 200, reply)
            self.assertEqual(reply.json["now"], iso(expected), "after %r at %d" % (body, at))
        self.client.admin("POST", "reset", {"demo": False})
        self.assertEqual(self.svc.clock.now(), 1200, "reset lets the clock go")

    def test_clock_requests_are_checked_before_anything_moves(self):
        wall = [1000.0]
        self.svc.clock = Clock(wall=lambda: wall[0])
        for body in ({}, {"advance": "1"}, {"advance": True}, {"advance": None}, {"hold": 1},
                     {"hold": True, "advance": "1"}):
            with self.subTest(body=body):
                self.assertFailure(self.client.admin("POST", "clock", body), 400, "BAD_CLOCK")
        wall[0] = 1005
        self.assertEqual(self.svc.clock.now(), 1005, "no refused request held the clock")


class StoredMembers(ServiceTest):
    demo = True

    def test_members_are_stored_as_given(self):
        token = self.client.login("demo")
        app = "/api/applications/1"
        proxy = self.client.get(app + "/manage", token=token).json["data"]["file_proxies"][0]
        customer = self.client.get(app + "/customers?page=1&limit=1",
                                   token=token).json["customer_accounts"][0]
        self.assertEqual(self.client.admin("POST", "stored", {
            "record": proxy["id"], "set": {"notes": "  kept as given\n"}}).status, 200)
        self.assertEqual(self.client.admin("POST", "stored", {
            "customer": customer["id"], "set": {"email": " edge@example.org "}}).status, 200)
        proxies = self.client.get(app + "/manage", token=token).json["data"]["file_proxies"]
        self.assertEqual([p["notes"] for p in proxies if p["id"] == proxy["id"]],
                         ["  kept as given\n"])
        found = self.client.get(app + "/customers?search=" + customer["username"],
                                token=token).json["customer_accounts"]
        self.assertEqual(found[0]["email"], " edge@example.org ")

    def test_what_it_cannot_store_is_refused(self):
        cases = [({"record": 1}, 400, "BAD_STORED"),
                 ({"customer": 1, "set": {"app_id": 2}}, 400, "BAD_STORED"),
                 ({"customer": 1, "set": {"no_such_column": 1}}, 400, "BAD_STORED"),
                 ({"record": 999999, "set": {"notes": "x"}}, 404, "NOT_FOUND"),
                 ({"customer": 999999, "set": {"note": "x"}}, 404, "NOT_FOUND")]
        for body, status, code in cases:
            with self.subTest(body=body):
                self.assertFailure(self.client.admin("POST", "stored", body), status, code)
