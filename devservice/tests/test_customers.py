"""The customers of an application: paging and search in both answer shapes, the editor's PATCH
gated field by field, codes and resends, ban and unban with their keys, HWID resets and deletion."""

from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d/customers" % NEBULA


class Customers(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def grant(self, permissions, username="bob"):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "role": "support", "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)
        return self.client.login(username)

    def call(self, method, path="", body=None, token=None, query=None):
        return self.client.request(method, BASE + path, body, token=token or self.token,
                                   query=query)

    def find(self, where, args=()):
        return self.svc.db.execute("SELECT * FROM customers WHERE app_id = ? AND " + where,
                                   (NEBULA,) + tuple(args)).fetchone()

    def test_pages_cover_every_customer_once_in_both_shapes(self):
        held = self.svc.db.execute("SELECT COUNT(*) FROM customers WHERE app_id = ?",
                                   (NEBULA,)).fetchone()[0]
        self.assertGreater(held, 250)
        seen = []
        for number in range(1, (held + 49) // 50 + 1):
            reply = self.call("GET", query={"page": number, "limit": 50})
            self.assertEqual(reply.status, 200, reply)
            self.assertEqual(reply.json["total"], held)
            seen += [c["id"] for c in reply.json["customer_accounts"]]
        self.assertEqual(len(seen), held)
        self.assertEqual(len(set(seen)), held)
        legacy = self.call("GET", query={"page": 2, "shape": "legacy"}).json
        self.assertNotIn("customer_accounts", legacy)
        self.assertEqual(legacy["customers_count"], held)
        self.assertEqual([c["id"] for c in legacy["customers"]], seen[50:100])

    def test_search_matches_name_email_address_and_hwid(self):
        row = self.find("hwid != '' AND ip != '' ORDER BY id LIMIT 1")
        for text in (row["username"].upper(), row["email"], row["hwid"][:9]):
            with self.subTest(text=text):
                found = self.call("GET", query={"search": " %s " % text}).json
                self.assertIn(row["id"], [c["id"] for c in found["customer_accounts"]])
                self.assertEqual(found["total"], len(found["customer_accounts"]))
        self.assertEqual(self.call("GET", query={"search": "%"}).json["total"], 0,
                         "wildcards are matched as text")

    def test_paging_is_validated(self):
        for query in ({"page": "0"}, {"page": "x"}, {"limit": "501"}, {"limit": "-1"}):
            with self.subTest(query=query):
                self.assertFailure(self.call("GET", query=query), 400, "INVALID_PAGINATION")

    def test_record_carries_what_the_tab_reads_and_hides_what_rights_do_not_open(self):
        owner = self.call("GET", query={"limit": 100}).json["customer_accounts"]
        sample = next(c for c in owner if c["keys"] and c["hwid"]["current"])
        self.assertLessEqual({"id", "username", "email", "role", "banned", "hard_banned",
                              "moderation", "note", "last_login", "created_at", "signup_ip",
                              "email_verified", "subscription_grants", "subscription_types",
                              "variables", "keys"}, set(sample))
        self.assertTrue(any(c["hard_banned"] for c in self.all_customers()))
        bob = self.grant({"can_view_users": True})
        limited = self.call("GET", query={"limit": 100}, token=bob).json["customer_accounts"]
        self.assertEqual([c["id"] for c in limited], [c["id"] for c in owner])
        for hidden in ("hwid", "subscription_grants", "variables"):
            self.assertNotIn(hidden, limited[0])

    def all_customers(self):
        found = []
        for number in range(1, 5):
            found += self.call("GET", query={"limit": 100, "page": number}).json["customer_accounts"]
        return found

    def test_every_route_needs_its_right(self):
        row = self.find("status = 'active' AND hwid != '' ORDER BY id LIMIT 1")
        cid = "/%d" % row["id"]
        cases = [  # method, path, body, query, rights that open it
            ("GET", "", None, None, {"can_view_users": True}),
            ("PATCH", cid, {"note": "x"}, None, {"can_edit_user_profile": True}),
            ("PATCH", cid, {"role": "vip"}, None, {"can_edit_user_role": True}),
            ("PATCH", cid, {"email_verified": False}, None, {"can_edit_user_verification": True}),
            ("PATCH", cid, {"subscription_grants": []}, None, {"can_edit_user_subscriptions": True}),
            ("PATCH", cid, {"user_variables": []}, None, {"can_edit_user_variables": True}),
            ("GET", cid + "/codes", None, None, {"can_view_user_codes": True}),
            ("POST", cid + "/ban", {"banned": True}, None, {"can_ban_users": True}),
            ("POST", cid + "/hwid/reset", {"force": True}, None, {"reset_hwids": True}),
            ("DELETE", cid, None, {"cascade_keys": "false"}, {"can_delete_users": True}),
        ]
        for method, path, body, query, rights in cases:
            with self.subTest(method=method, path=path, body=body):
                bob = self.grant({"can_view_users": True} if method != "GET" or path else {})
                self.assertFailure(self.call(method, path, body, bob, query), 403, "FORBIDDEN")
                bob = self.grant(dict(rights, can_view_users=True))
                self.assertEqual(self.call(method, path, body, bob, query).status, 200)

    def test_patch_validates_every_field_before_writing_any(self):
        row = self.find("status = 'active' ORDER BY id LIMIT 1")
        other = self.find("id != ? ORDER BY id LIMIT 1", (row["id"],))
        cases = [
            ({"username": "x"}, 400, "INVALID_USERNAME"),
            ({"username": other["username"]}, 409, "USERNAME_TAKEN"),
            ({"email": "nobody"}, 400, "INVALID_EMAIL"),
            ({"role": "root"}, 400, "INVALID_ROLE"),
            ({"password": "123"}, 400, "WEAK_PASSWORD"),
            ({"subscription_grants": [{"name": "platinum"}]}, 400, "INVALID_SUBSCRIPTION"),
            ({"subscription_grants": [{"name": "pro", "duration_type": "days"}]}, 400,
             "INVALID_DURATION"),
            ({"user_variables": [{"value": 1}]}, 400, "INVALID_VARIABLES"),
            ({"email_verified": "false"}, 400, "INVALID_FIELD"),
        ]
        for body, status, code in cases:
            with self.subTest(body=body):
                reply = self.call("PATCH", "/%d" % row["id"], dict(body, note="changed"))
                self.assertFailure(reply, status, code)
                self.assertEqual(self.find("id = ?", (row["id"],))["note"], row["note"])

    def test_patch_writes_profile_grants_and_variables(self):
        row = self.find("status = 'active' ORDER BY id LIMIT 1")
        self.hold_clock()
        now = self.svc.now()
        reply = self.call("PATCH", "/%d" % row["id"], {
            "username": "renamed_user", "email": "renamed@example.org", "role": "vip",
            "password": "secret-pass", "email_verified": False,
            "subscription_grants": [{"name": "pro", "duration_type": "hours",
                                     "duration_seconds": 7200, "duration_value": 2},
                                    {"name": "basic", "expires_at": None}],
            "user_variables": [{"name": "theme", "value": "42"}, {"key": "max_devices",
                                                                  "value": 3}]})
        self.assertEqual(reply.status, 200, reply)
        held = self.find("id = ?", (row["id"],))
        self.assertEqual((held["username"], held["email"], held["role"], held["email_verified"]),
                         ("renamed_user", "renamed@example.org", "vip", 0))
        record = reply.json["customer"]
        self.assertEqual([g["name"] for g in record["subscription_grants"]], ["pro", "basic"])
        expiry = self.svc.db.execute("SELECT expires_at FROM customer_subscriptions WHERE"
                                     " customer_id = ? ORDER BY id", (row["id"],)).fetchall()
        self.assertEqual(expiry[0][0], now + 7200)
        self.assertIsNone(expiry[1][0])
        self.assertEqual(record["variables"], [{"name": "theme", "value": "42"},
                                               {"name": "max_devices", "value": 3}])

    def test_codes_and_resend(self):
        row = self.find("email_verified = 0 AND email != '' ORDER BY id LIMIT 1")
        path = "/%d" % row["id"]
        reply = self.call("POST", path + "/resend-verification", {})
        self.assertEqual(reply.status, 200, reply)
        mail = self.svc.outbox.listing()[-1]
        self.assertEqual(mail["to"], row["email"])
        codes = self.call("GET", path + "/codes").json["codes"]
        verification = [c for c in codes if c["type"] == "verification"]
        self.assertEqual(len(verification), 1, "a resend replaces the old code")
        self.assertEqual(verification[0]["code"], mail["code"])
        self.assertFalse(verification[0]["expired"])
        verified = self.find("email_verified = 1 ORDER BY id LIMIT 1")
        self.assertFailure(self.call("POST", "/%d/resend-verification" % verified["id"], {}),
                           400, "ALREADY_VERIFIED")

    def keys_of(self, cid):
        return self.svc.db.execute("SELECT banned, hard_banned FROM license_keys WHERE"
                                   " redeemed_by = ? ORDER BY id", (cid,)).fetchall()

    def test_ban_and_unban_carry_the_customers_keys(self):
        row = self.svc.db.execute(
            "SELECT c.* FROM customers c JOIN license_keys k ON k.redeemed_by = c.id"
            " WHERE c.app_id = ? AND c.status = 'active' AND k.banned = 0 LIMIT 1",
            (NEBULA,)).fetchone()
        path = "/%d/ban" % row["id"]
        count = len(self.keys_of(row["id"]))
        reply = self.call("POST", path, {"banned": True, "note": "  Chargeback "})
        self.assertEqual(reply.json["customer"]["keys_banned"], count)
        self.assertEqual(self.find("id = ?", (row["id"],))["ban_reason"], "Chargeback")
        self.assertTrue(all(k["banned"] for k in self.keys_of(row["id"])))
        reply = self.call("DELETE", path)
        self.assertEqual(reply.json["customer"]["keys_unbanned"], count)
        self.assertEqual(self.find("id = ?", (row["id"],))["status"], "active")
        self.assertFalse(any(k["banned"] for k in self.keys_of(row["id"])))

    def test_a_hard_ban_is_lifted_only_by_the_owner_or_the_right(self):
        row = self.find("status = 'hard_banned' ORDER BY id LIMIT 1")
        self.assertIsNotNone(row, "the demo data holds hard bans")
        path = "/%d/ban" % row["id"]
        bob = self.grant({"can_view_users": True, "can_ban_users": True})
        self.assertFailure(self.call("DELETE", path, token=bob), 403, "HARD_BANNED")
        bob = self.grant({"can_view_users": True, "can_ban_users": True,
                          "can_unban_hard_banned_keys": True})
        self.assertEqual(self.call("DELETE", path, token=bob).status, 200)

    def test_hwid_reset_has_a_cooldown_that_force_overrides(self):
        row = self.find("hwid != '' ORDER BY id LIMIT 1")
        path = "/%d/hwid/reset" % row["id"]
        self.assertEqual(self.call("POST", path, {}).status, 200)
        held = self.find("id = ?", (row["id"],))
        self.assertEqual(held["hwid"], "")
        self.assertEqual(held["manual_reset_count"], row["manual_reset_count"] + 1)
        self.assertFailure(self.call("POST", path, {}), 400, "NO_HWID")
        self.svc.db.execute("UPDATE customers SET hwid = 'AAAA' WHERE id = ?", (row["id"],))
        self.assertFailure(self.call("POST", path, {}), 429, "HWID_RESET_COOLDOWN")
        self.assertEqual(self.call("POST", path, {"force": True}).status, 200)

    def test_delete_keeps_or_deletes_the_keys(self):
        rows = self.svc.db.execute(
            "SELECT DISTINCT c.id FROM customers c JOIN license_keys k ON k.redeemed_by = c.id"
            " WHERE c.app_id = ? ORDER BY c.id LIMIT 2", (NEBULA,)).fetchall()
        for (cid,), cascade, message in ((rows[0], "false", "User deleted, keys detached"),
                                         (rows[1], "true", "User and keys deleted")):
            with self.subTest(cascade=cascade):
                keys = [k[0] for k in self.svc.db.execute(
                    "SELECT id FROM license_keys WHERE redeemed_by = ?", (cid,))]
                reply = self.call("DELETE", "/%d" % cid, query={"cascade_keys": cascade})
                self.assertEqual(reply.json["message"], message)
                self.assertIsNone(self.find("id = ?", (cid,)))
                left = self.svc.db.execute("SELECT COUNT(*) FROM license_keys WHERE id IN (%s)" %
                                           ",".join("?" * len(keys)), keys).fetchone()[0]
                self.assertEqual(left, len(keys) if cascade == "false" else 0)
        bob = self.grant({"can_view_users": True, "can_delete_users": True})
        other = self.find("1 ORDER BY id LIMIT 1")
        self.assertFailure(self.call("DELETE", "/%d" % other["id"], token=bob,
                                     query={"cascade_keys": "true"}), 403, "FORBIDDEN")

    def test_customers_of_another_application_are_not_found(self):
        other = self.svc.db.execute("SELECT id FROM customers WHERE app_id = 2 LIMIT 1").fetchone()
        for path in ("/%d" % other[0], "/abc", "/%2e%2e"):
            with self.subTest(path=path):
                self.assertFailure(self.call("PATCH", path, {"note": "x"}), 404,
                                   "CUSTOMER_NOT_FOUND")
