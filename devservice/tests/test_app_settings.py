"""The API switches of an application and the owner's maintenance actions."""

from devservice.store import dumps, loads
from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d" % NEBULA
OFF = {"require_email_verification": False, "require_encryption": False,
       "blacklist_ip_on_selfban": False}


class AppSettings(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def call(self, method, path, body=None, user="demo"):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, BASE + path, body, token=self.tokens[user])

    def grant(self, permissions, username="bob"):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def stored(self, user="demo"):
        reply = self.call("GET", "/app-api-settings", user=user)
        self.assertEqual(reply.status, 200, reply)
        return reply.json["settings"]

    def test_switches_start_with_verification_on_and_keep_the_bonus_rules(self):
        settings = self.stored()
        self.assertEqual({k: settings[k] for k in OFF},
                         dict(OFF, require_email_verification=True))
        rules = settings["subscription_bonus_rules"]
        reply = self.call("POST", "/app-api-settings", {"settings": dict(OFF, require_encryption=True)})
        self.assertEqual(reply.status, 200, reply)
        saved = self.stored()
        self.assertIs(saved["require_email_verification"], False)
        self.assertIs(saved["require_encryption"], True)
        self.assertEqual(saved["subscription_bonus_rules"], rules)

    def test_each_changed_switch_needs_its_own_right(self):
        self.assertFailure(self.call("GET", "/app-api-settings", user="bob"), 403, "FORBIDDEN")
        self.grant({"can_view_email_verification": True})
        self.assertEqual(set(self.stored(user="bob")), set(OFF), "only the switches")
        self.assertFailure(self.call("POST", "/app-api-settings", {"settings": OFF}, user="bob"),
                           403, "FORBIDDEN")

        self.grant({"can_edit_selfban_blacklist": True})
        unchanged = dict(OFF, require_email_verification=True)
        cases = (
            (dict(unchanged, blacklist_ip_on_selfban=True), 200, None),
            (dict(unchanged, require_email_verification=False), 403, "FORBIDDEN"),
            (dict(unchanged, require_encryption=True), 403, "FORBIDDEN"),
            ({"blacklist_ip_on_selfban": "yes"}, 400, "INVALID_SETTINGS"),
            ({"subscription_bonus_rules": []}, 403, "OWNER_ONLY"),
        )
        for settings, status, code in cases:
            with self.subTest(settings=settings):
                reply = self.call("POST", "/app-api-settings", {"settings": settings}, user="bob")
                if code:
                    self.assertFailure(reply, status, code)
                else:
                    self.assertEqual(reply.status, status, reply)
        self.assertEqual(self.stored(user="bob"),
                         dict(unchanged, blacklist_ip_on_selfban=True))
        self.assertTrue(self.stored()["subscription_bonus_rules"], "the rules are untouched")

    def test_maintenance_is_the_owners(self):
        self.grant({"can_edit_email_verification": True, "can_edit_selfban_blacklist": True})
        for path in ("/keys/refresh-orphaned", "/refresh-user-roles", "/forum/recalculate-stats"):
            with self.subTest(path=path):
                self.assertFailure(self.call("POST", path, {}, user="bob"), 403, "OWNER_ONLY")

    def test_refresh_orphaned_resets_keys_of_deleted_customers_and_their_links(self):
        db = self.svc.db
        redeemed = db.execute("SELECT COUNT(*) FROM license_keys WHERE app_id = ? AND"
                              " redeemed_at IS NOT NULL", (NEBULA,)).fetchone()[0]
        reply = self.call("POST", "/keys/refresh-orphaned", {})
        self.assertEqual((reply.json["refreshed_count"], reply.json["orphaned_oauth_links_removed"]),
                         (0, 0))
        gone = db.execute("SELECT redeemed_by FROM license_keys WHERE app_id = ? AND redeemed_by"
                          " IS NOT NULL LIMIT 3", (NEBULA,)).fetchall()
        for (customer,) in gone:
            db.execute("DELETE FROM customers WHERE id = ?", (customer,))
            db.execute("UPDATE license_keys SET redeemed_by = NULL WHERE redeemed_by = ?",
                       (customer,))
        kept = db.execute("SELECT id FROM customers WHERE app_id = ? LIMIT 1",
                          (NEBULA,)).fetchone()[0]
        for customer in (gone[0][0], kept):
            db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES (?, ?, ?, 0)",
                       (NEBULA, "customer_oauth_link", dumps({"customer_id": customer})))
        reply = self.call("POST", "/keys/refresh-orphaned", {})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual((reply.json["refreshed_count"], reply.json["orphaned_oauth_links_removed"]),
                         (3, 1))
        self.assertEqual(db.execute("SELECT COUNT(*) FROM license_keys WHERE app_id = ? AND"
                                    " redeemed_at IS NOT NULL", (NEBULA,)).fetchone()[0],
                         redeemed - 3)

    def test_refresh_roles_upgrades_guests_with_a_valid_key_only(self):
        db = self.svc.db
        holders = [r[0] for r in db.execute(
            "SELECT redeemed_by FROM license_keys WHERE app_id = ? AND redeemed_by IS NOT NULL"
            " AND banned = 0 AND expires_at IS NULL LIMIT 2", (NEBULA,))]
        keyless = db.execute("SELECT id FROM customers WHERE app_id = ? AND id NOT IN"
                             " (SELECT redeemed_by FROM license_keys WHERE redeemed_by IS NOT NULL)"
                             " LIMIT 1", (NEBULA,)).fetchone()[0]
        db.execute("UPDATE customers SET role = 'member' WHERE app_id = ? AND lower(role) = 'guest'",
                   (NEBULA,))
        for customer in holders + [keyless]:
            db.execute("UPDATE customers SET role = 'Guest' WHERE id = ?", (customer,))
        reply = self.call("POST", "/refresh-user-roles", {})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(reply.json["message"], "Upgraded 2 guest user(s) to member")
        roles = {r[0]: r[1] for r in db.execute("SELECT id, role FROM customers")}
        self.assertEqual([roles[c] for c in holders + [keyless]], ["member", "member", "Guest"])
        self.assertEqual(self.call("POST", "/refresh-user-roles", {}).json["message"],
                         "No guest users needed an upgrade")

    def test_forum_counts_follow_the_records(self):
        rows = (("forum_category", {"id": "c1", "thread_count": 9, "post_count": 9}),
                ("forum_thread", {"id": "t1", "category_id": "c1", "reply_count": 7}),
                ("forum_post", {"thread_id": "t1"}), ("forum_post", {"thread_id": "t1"}))
        for kind, data in rows:
            self.svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                                " VALUES (?, ?, ?, 0)", (NEBULA, kind, dumps(data)))
        reply = self.call("POST", "/forum/recalculate-stats", {})
        self.assertEqual(reply.json["message"], "Recalculated 1 thread(s) in 1 category")
        stored = {r[0]: loads(r[1], {}) for r in self.svc.db.execute(
            "SELECT kind, data FROM app_records WHERE app_id = ? AND kind IN"
            " ('forum_category', 'forum_thread')", (NEBULA,))}
        self.assertEqual(stored["forum_thread"]["reply_count"], 1)
        self.assertEqual((stored["forum_category"]["thread_count"],
                          stored["forum_category"]["post_count"]), (1, 2))


class Statistics(ServiceTest):
    demo = True

    def test_redemption_dates_need_view_stats(self):
        token = self.client.login("demo")
        reply = self.client.get(BASE + "/stats/key-redemptions", token=token)
        self.assertEqual(reply.status, 200, reply)
        dates = reply.json["redemption_dates"]
        redeemed = self.svc.db.execute("SELECT COUNT(*) FROM license_keys WHERE app_id = ? AND"
                                       " redeemed_at IS NOT NULL", (NEBULA,)).fetchone()[0]
        self.assertEqual(len(dates), redeemed)
        self.assertGreater(len(dates), 100)
        self.assertEqual(dates, sorted(dates))
        self.assertRegex(dates[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        bob = self.client.login("bob")
        self.assertEqual(self.client.get(BASE + "/stats/key-redemptions", token=bob).status, 403)

    def test_customers_page_500_at_a_time(self):
        reply = self.client.admin("POST", "customers", {"app_id": NEBULA, "count": 880})
        self.assertEqual(reply.status, 200, reply)
        token = self.client.login("demo")
        sizes = []
        for page in (1, 2, 3):
            reply = self.client.get(BASE + "/customers", token=token,
                                    query={"page": page, "limit": 500})
            self.assertEqual(reply.status, 200, reply)
            self.assertEqual(reply.json["total"], 1200)
            sizes.append(len(reply.json["customer_accounts"]))
        self.assertEqual(sizes, [500, 500, 200])
