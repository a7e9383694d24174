"""The dashboard's application data, the export scope and the exports, per role and permission."""

import csv
import io

from devservice.exports import to_csv
from devservice.tests.support import ServiceTest

NEBULA, PIXEL, ORBIT, QUARTZ = 1, 2, 4, 5
OWNER_LISTS = {"subscriptions", "variables", "user_variable_definitions", "data_variables",
               "file_proxies", "hwid", "blacklist"}


class Manage(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def manage(self, app_id, token=None):
        return self.client.get("/api/applications/%s/manage" % app_id,
                               query={"paginated": "true"}, token=token or self.token)

    def test_owner_gets_every_list_and_every_permission(self):
        body = self.manage(NEBULA).json
        self.assertEqual(body["user_role"], {"is_owner": True, "role": "owner"})
        self.assertTrue(all(v is True for v in body["permissions"].values()))
        self.assertIn("can_view_secret_keys", body["permissions"])
        data = body["data"]
        self.assertLessEqual(OWNER_LISTS, set(data))
        for name in ("variables", "data_variables", "file_proxies", "subscriptions"):
            self.assertTrue(data[name], name)
        self.assertTrue(data["hwid"]["customers"])
        self.assertTrue(data["blacklist"]["entries"])
        counts = self.svc.db.execute(
            "SELECT (SELECT COUNT(*) FROM license_keys WHERE app_id = 1),"
            " (SELECT COUNT(*) FROM customers WHERE app_id = 1)").fetchone()
        self.assertEqual((data["keys_count"], data["customers_count"]), tuple(counts))
        self.assertLess(0, data["keys_redeemed_count"])
        self.assertLess(data["keys_redeemed_count"], data["keys_count"])
        self.assertLess(0, data["active_subscriptions_count"])

    def test_collaborators_see_the_lists_their_flags_open(self):
        cases = [
            # Orbit: manage_hwid expands to the HWID view; nothing else
            (ORBIT, {"subscriptions", "hwid"}),
            # Quartz: manage_blacklist is blocked by an explicit can_edit_blacklist false
            (QUARTZ, {"subscriptions"}),
        ]
        for app_id, lists in cases:
            with self.subTest(app=app_id):
                body = self.manage(app_id).json
                self.assertIs(body["user_role"]["is_owner"], False)
                self.assertEqual(OWNER_LISTS & set(body["data"]), lists)
        stored = self.manage(ORBIT).json["permissions"]
        self.assertIs(stored["manage_hwid"], True)
        self.assertNotIn("can_view_hwid", stored, "coarse flags are sent as stored")
        self.assertEqual(stored["key_prefixes"], ["ORB"])

    def test_applications_of_others_do_not_exist(self):
        bob = self.client.login("bob")
        cases = [(PIXEL, bob), (999, self.token), ("1x", self.token), ("%C2%B2", self.token),
                 ("9" * 23, self.token)]
        for app_id, token in cases:
            with self.subTest(app=app_id):
                self.assertFailure(self.manage(app_id, token), 404, "APP_NOT_FOUND")


class Exports(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {name: self.client.login(name) for name in ("demo", "alice", "bob")}

    def scope(self, user, app_id):
        return self.client.get("/api/applications/%d/export/scope" % app_id,
                               token=self.tokens[user]).json

    def download(self, user, app_id, what, fmt):
        # As the client sends it: the token only in the query, no headers.
        return self.client.get("/api/applications/%d/export/%s" % (app_id, what),
                               query={"format": fmt}, token=self.tokens[user],
                               carriers=("query",))

    def test_scope_per_role(self):
        cases = [
            ("demo", NEBULA, True, True, True, [], ""),
            ("demo", ORBIT, True, True, False, ["ORB"], ""),
            ("demo", QUARTZ, False, False, False, [], "Exports need a key prefix"),
            ("bob", NEBULA, False, False, False, [], "may not export"),
        ]
        for user, app_id, keys, users, everything, prefixes, reason in cases:
            with self.subTest(user=user, app=app_id):
                body = self.scope(user, app_id)
                self.assertEqual((body["keys"], body["users"], body["all"], body["key_prefixes"]),
                                 (keys, users, everything, prefixes))
                self.assertIn(reason, body["reason"])

    def test_owner_exports_every_key_as_csv_and_json(self):
        rows = list(csv.DictReader(io.StringIO(self.download("demo", NEBULA, "keys", "csv")
                                               .body.decode())))
        document = self.download("demo", NEBULA, "keys", "json").json
        total = self.svc.db.execute("SELECT COUNT(*) FROM license_keys WHERE app_id = 1"
                                    ).fetchone()[0]
        self.assertEqual(len(rows), total)
        self.assertEqual(len(document["keys"]), total)
        self.assertEqual(document["type"], "application-keys")
        self.assertIn("notes", rows[0])
        self.assertEqual({r["status"] for r in rows} - {"unused", "redeemed", "expired", "banned",
                                                        "hard_banned"}, set())

    def test_collaborator_exports_only_under_their_prefix(self):
        keys = self.download("demo", ORBIT, "keys", "json").json["keys"]
        orbit_keys = self.svc.db.execute(
            "SELECT key, redeemed_by FROM license_keys WHERE app_id = 4").fetchall()
        self.assertEqual(sorted(k["key"] for k in keys),
                         sorted(r["key"] for r in orbit_keys if r["key"].startswith("ORB-")))
        self.assertTrue(any(r["key"].startswith("OSP-") for r in orbit_keys))
        users = self.download("demo", ORBIT, "users", "json").json["users"]
        redeemers = {r["redeemed_by"] for r in orbit_keys
                     if r["key"].startswith("ORB-") and r["redeemed_by"]}
        self.assertEqual({u["id"] for u in users}, redeemers)
        self.assertNotIn("subscriptions", users[0], "no user-subscription permission")

    def test_prefixes_match_with_their_letter_case(self):
        self.client.admin("POST", "collaborators", {"app_id": NEBULA, "username": "bob",
                                                    "permissions": {"can_export_keys": True,
                                                                    "key_prefixes": ["nebu"]}})
        self.assertEqual(self.download("bob", NEBULA, "keys", "json").json["keys"], [])

    def test_refused_exports(self):
        cases = [("demo", QUARTZ, "keys", "csv", 403, "NO_KEY_PREFIX"),
                 ("bob", NEBULA, "users", "csv", 403, "FORBIDDEN"),
                 ("demo", NEBULA, "keys", "xml", 400, "INVALID_FORMAT")]
        for user, app_id, what, fmt, status, code in cases:
            with self.subTest(user=user, app=app_id, fmt=fmt):
                self.assertFailure(self.download(user, app_id, what, fmt), status, code)
        unauthenticated = self.client.get("/api/applications/1/export/keys?format=csv")
        self.assertFailure(unauthenticated, 401, "AUTH_REQUIRED")

    def test_csv_cells_cannot_run_as_formulas(self):
        items = [{"a": "=HYPERLINK(\"x\")", "b": "+1", "c": "-2", "d": "@sum", "e": "plain",
                  "f": ["x", "y"], "g": None}]
        row = next(csv.reader(io.StringIO(to_csv(list(items[0]), items).splitlines()[1])))
        self.assertEqual(row, ["'=HYPERLINK(\"x\")", "'+1", "'-2", "'@sum", "plain", "x|y", ""])
