"""The keys of an application: paging and search, generation and import, notes, the editor,
moderation, and who may do each."""

from devservice.store import loads
from devservice.tests.support import ServiceTest

NEBULA, ORBIT = 1, 4
BASE = "/api/applications/%d/keys"


class Keys(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def token(self, user):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.tokens[user]

    def call(self, method, path, body=None, user="demo", app=NEBULA, **kw):
        return self.client.request(method, (BASE % app) + path, body, token=self.token(user), **kw)

    def grant(self, username, permissions, app=NEBULA):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": app, "username": username, "role": "support", "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def row(self, key_id):
        return self.svc.db.execute("SELECT * FROM license_keys WHERE id = ?", (key_id,)).fetchone()

    def first_key(self, where):
        return self.svc.db.execute("SELECT * FROM license_keys WHERE app_id = ? AND " + where +
                                   " ORDER BY id LIMIT 1", (NEBULA,)).fetchone()

    # Reading ---------------------------------------------------------------------------------------

    def test_pages_cover_every_key_once_newest_first(self):
        held = self.svc.db.execute("SELECT COUNT(*) FROM license_keys WHERE app_id = ?",
                                   (NEBULA,)).fetchone()[0]
        seen = []
        first = self.call("GET", "", query={"page": "1", "limit": "25"}).json
        self.assertEqual(first["total"], held)
        self.assertEqual(first["pages"], (held + 24) // 25)
        for page in range(1, first["pages"] + 1):
            seen += self.call("GET", "", query={"page": str(page), "limit": "25"}).json["keys"]
        self.assertEqual(len(seen), held)
        self.assertEqual(len({k["id"] for k in seen}), held)
        times = [k["created_at"] for k in seen]
        self.assertEqual(times, sorted(times, reverse=True))
        self.assertLessEqual({"id", "key", "banned", "hard_banned", "moderation", "is_expired",
                              "redeemed_by", "redeemed_by_username", "expires_at", "notes",
                              "subscription_types", "generation_hash"}, set(seen[0]))

    def test_search_and_filters_select_their_keys(self):
        redeemed = self.first_key("redeemed_by IS NOT NULL")
        customer = self.svc.db.execute("SELECT username FROM customers WHERE id = ?",
                                       (redeemed["redeemed_by"],)).fetchone()[0]
        cases = (
            ({"search": redeemed["key"][-5:].lower()}, lambda k: redeemed["key"][-5:] in k["key"]),
            ({"search": customer}, lambda k: customer in k["redeemed_by_username"]),
            ({"filter": "assigned"}, lambda k: k["redeemed_by"] is not None),
            ({"filter": "unassigned"}, lambda k: k["redeemed_by"] is None),
            ({"search": "100%_"}, lambda k: False),
        )
        for query, holds in cases:
            with self.subTest(query=query):
                body = self.call("GET", "", query=dict(query, limit="100")).json
                self.assertEqual(body["total"] == 0, query.get("search") == "100%_", body["total"])
                self.assertTrue(all(holds(k) for k in body["keys"]))
        both = self.call("GET", "", query={"filter": "assigned"}).json["total"] + \
            self.call("GET", "", query={"filter": "unassigned"}).json["total"]
        self.assertEqual(both, self.call("GET", "").json["total"])

    def test_expiring_filter_takes_the_coming_week(self):
        now = self.svc.now()
        soon = self.first_key("redeemed_by IS NOT NULL")
        self.svc.db.execute("UPDATE license_keys SET expires_at = ? WHERE id = ?",
                            (now + 3 * 86400, soon["id"]))
        keys = self.call("GET", "", query={"filter": "expiring", "limit": "100"}).json["keys"]
        self.assertIn(soon["id"], [k["id"] for k in keys])
        self.assertTrue(all(k["is_expired"] is False for k in keys))

    def test_bad_queries_are_refused(self):
        for query, code in (({"page": "0"}, "INVALID_PAGE"), ({"page": "x"}, "INVALID_PAGE"),
                            ({"limit": "101"}, "INVALID_LIMIT"), ({"filter": "old"}, "INVALID_FILTER")):
            with self.subTest(query=query):
                self.assertFailure(self.call("GET", "", query=query), 400, code)

    def test_collaborators_see_what_their_rights_allow(self):
        # alice: keys and a NEBU prefix, but no notes or subscriptions; bob: no key right at all.
        self.svc.db.execute("UPDATE license_keys SET key = 'OTHER-' || key WHERE id = ?",
                            (self.first_key("1")["id"],))
        keys = self.call("GET", "", user="alice", query={"limit": "100"}).json["keys"]
        self.assertTrue(keys)
        self.assertTrue(all(k["key"].startswith("NEBU") for k in keys))
        self.assertTrue(all("notes" not in k and "subscription_types" not in k for k in keys))
        self.assertFailure(self.call("GET", "", user="bob"), 403, "FORBIDDEN")
        self.assertFailure(self.call("GET", "", user="bob", app=ORBIT), 404, "APP_NOT_FOUND")

    # Generate and import -------------------------------------------------------------------------

    def test_generation_makes_a_batch_by_pattern_and_case(self):
        reply = self.call("POST", "", {"duration_type": "days", "append_mode": True,
                                       "subscription_types": ["pro"],
                                       "grant_duration_seconds": 2592000, "grant_duration_value": 30,
                                       "grant_duration_unit": "days", "duration_value": 30,
                                       "notes": " batch ", "key_count": 5, "key_pattern": "AB-****",
                                       "key_case": "uppercase"})
        self.assertEqual(reply.status, 200, reply)
        keys = reply.json["keys"]
        self.assertEqual(len(keys), 5)
        self.assertEqual(len({k["generation_hash"] for k in keys}), 1)
        self.assertRegex(keys[0]["generation_hash"], r"^[0-9a-f]{12}$")
        for key in keys:
            self.assertRegex(key["key"], r"^AB-[A-Z2-9]{4}$")
            row = self.row(key["id"])
            self.assertEqual((row["grant_duration_unit"], row["grant_duration_value"], row["notes"]),
                             ("days", 30, "batch"))
            self.assertEqual(loads(row["subscription_types"]), ["pro"])

    def test_generation_refuses_bad_fields(self):
        cases = (({"key_count": 0}, "INVALID_COUNT"), ({"key_count": 1001}, "INVALID_COUNT"),
                 ({"key_pattern": "AB-**"}, "INVALID_PATTERN"),
                 ({"key_pattern": "A B-****"}, "INVALID_PATTERN"),
                 ({"key_case": "title"}, "INVALID_CASE"),
                 ({"duration_type": "fortnights"}, "INVALID_DURATION"))
        for fields, code in cases:
            with self.subTest(fields=fields):
                self.assertFailure(self.call("POST", "", dict({"duration_type": "lifetime"}, **fields)),
                                   400, code)

    def test_limited_collaborator_spends_tokens_and_keeps_its_prefix(self):
        self.grant("bob", {"can_generate_keys": True, "can_view_keys": True, "key_prefixes": ["NEBU"],
                           "subscription_tokens": {"basic": 3}})
        body = {"duration_type": "lifetime", "subscription_types": ["basic"], "key_count": 2}
        keys = self.call("POST", "", body, user="bob").json["keys"]
        self.assertTrue(all(k["key"].startswith("NEBU-") for k in keys))
        failure = self.assertFailure(self.call("POST", "", body, user="bob"), 403,
                                     "INSUFFICIENT_TOKENS")
        self.assertEqual(failure["available"], 1)
        self.assertFailure(self.call("POST", "", dict(body, key_count=1), user="alice"), 403,
                           "INSUFFICIENT_TOKENS")
        self.assertFailure(self.call("POST", "", body, user="bob", app=NEBULA + 1), 404,
                           "APP_NOT_FOUND")

    def test_import_reports_then_imports(self):
        existing = self.first_key("1")["key"]
        text = "NEBU-NEW1-AAAA\nnebu-new1-aaaa, %s;ABC\tNEBU-NEW2-BBBB\r\n" % existing.lower()
        dry = self.call("POST", "", {"duration_type": "lifetime", "imported_keys": text,
                                     "dry_run": True})
        self.assertEqual(dry.status, 200, dry)
        report = dry.json["import_report"]
        self.assertEqual(report["new"], ["NEBU-NEW1-AAAA", "NEBU-NEW2-BBBB"])
        self.assertEqual(report["duplicates"], ["nebu-new1-aaaa"])
        self.assertEqual(report["conflicts"], [existing.lower()])
        self.assertEqual(report["invalid"], ["ABC"])
        self.assertNotIn("keys", dry.json)
        self.assertIsNone(self.first_key("key = 'NEBU-NEW1-AAAA'"), "a dry run saves nothing")
        done = self.call("POST", "", {"duration_type": "lifetime", "imported_keys": text})
        self.assertEqual([k["key"] for k in done.json["keys"]], report["new"])
        self.assertEqual(done.json["import_report"], report)
        again = self.call("POST", "", {"duration_type": "lifetime", "imported_keys": text})
        self.assertFailure(again, 400, "NOTHING_TO_IMPORT")

    def test_import_skips_keys_outside_the_prefix(self):
        reply = self.call("POST", "", {"imported_keys": "NEBU-OWN1\nPXF-OTHER1", "dry_run": True},
                          user="alice")
        report = reply.json["import_report"]
        self.assertEqual((report["new"], report["prefix_mismatch"]), (["NEBU-OWN1"], ["PXF-OTHER1"]))

    # One key -------------------------------------------------------------------------------------

    def test_notes_and_editor_change_the_key(self):
        key = self.first_key("redeemed_by IS NULL")
        reply = self.call("PUT", "/%d/notes" % key["id"], {"notes": "  sold on site  "})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(self.row(key["id"])["notes"], "sold on site")
        reply = self.call("PUT", "/%d" % key["id"], {
            "subscription_types": ["basic", "pro"], "grant_duration_unit": "days",
            "grant_duration_seconds": None, "grant_duration_value": None, "upgrade_only": True,
            "upgrade_required_subscriptions": ["basic"], "upgrade_requirement_mode": "all"})
        self.assertEqual(reply.status, 200, reply)
        row = self.row(key["id"])
        self.assertEqual((row["grant_duration_unit"], row["grant_duration_value"], row["upgrade_only"],
                          row["upgrade_requirement_mode"]), ("days", 0, 1, "all"))
        self.assertEqual(loads(row["upgrade_required_subscriptions"]), ["basic"])
        redeemed = self.first_key("redeemed_by IS NOT NULL")
        self.assertFailure(self.call("PUT", "/%d" % redeemed["id"], {"subscription_types": []}),
                           409, "KEY_REDEEMED")
        self.assertFailure(self.call("PUT", "/999999/notes", {"notes": ""}), 404, "KEY_NOT_FOUND")

    def test_a_type_the_application_no_longer_defines_is_kept(self):
        # A key may name a type that has since been deleted; the name stays on the key.
        body = {"duration_type": "lifetime", "subscription_types": ["gold", "pro"], "upgrade_only": True,
                "upgrade_required_subscriptions": ["retired"]}
        made = self.call("POST", "", body)
        self.assertEqual(made.status, 200, made)
        key_id = made.json["keys"][0]["id"]
        self.assertEqual(loads(self.row(key_id)["subscription_types"]), ["gold", "pro"])
        reply = self.call("PUT", "/%d" % key_id, {
            "subscription_types": ["gold"], "upgrade_only": True,
            "upgrade_required_subscriptions": ["retired", "basic"]})
        self.assertEqual(reply.status, 200, reply)
        row = self.row(key_id)
        self.assertEqual(loads(row["subscription_types"]), ["gold"])
        self.assertEqual(loads(row["upgrade_required_subscriptions"]), ["retired", "basic"])

    def test_editor_refuses_changes_outside_the_collaborators_rights(self):
        key = self.first_key("redeemed_by IS NULL AND upgrade_only = 0")
        self.grant("bob", {"can_view_keys": True, "can_edit_key_upgrade": True})
        same = {"subscription_types": loads(key["subscription_types"]),
                "grant_duration_unit": key["grant_duration_unit"],
                "grant_duration_value": key["grant_duration_value"]}
        self.assertEqual(self.call("PUT", "/%d" % key["id"], dict(same, upgrade_only=True),
                                   user="bob").status, 200)
        self.assertFailure(self.call("PUT", "/%d" % key["id"], dict(same, subscription_types=[]),
                                     user="bob"), 403, "FORBIDDEN")
        self.assertFailure(self.call("PUT", "/%d/notes" % key["id"], {"notes": "x"}, user="bob"),
                           403, "FORBIDDEN")

    def test_ban_unban_and_replace(self):
        redeemed = self.first_key("redeemed_by IS NOT NULL AND banned = 0")
        reply = self.call("POST", "/%d/ban" % redeemed["id"], {"banned": True, "note": "chargeback"})
        self.assertEqual(reply.json["banned_customer"]["id"], redeemed["redeemed_by"])
        self.assertEqual(self.row(redeemed["id"])["ban_note"], "chargeback")
        self.assertFailure(self.call("POST", "/%d/ban" % redeemed["id"], {"banned": True}), 409,
                           "ALREADY_BANNED")
        reply = self.call("DELETE", "/%d/ban" % redeemed["id"], {"note": ""})
        self.assertEqual(reply.json["unbanned_customer"]["id"], redeemed["redeemed_by"])
        self.assertEqual(self.row(redeemed["id"])["banned"], 0)

        fresh = self.first_key("redeemed_by IS NULL AND banned = 0")
        reply = self.call("POST", "/%s/ban-replace" % fresh["key"], {})
        self.assertEqual(reply.status, 200, reply)
        replacement = reply.json["replacement_key"]
        old = self.row(fresh["id"])
        self.assertEqual((old["hard_banned"], old["replaced_by_key"]), (1, replacement["key"]))
        new = self.row(replacement["id"])
        self.assertEqual(new["subscription_types"], fresh["subscription_types"])
        self.assertTrue(new["key"].startswith("NEBU-"), new["key"])
        self.assertIsNone(reply.json["banned_customer"])

        self.grant("bob", {"can_view_keys": True, "can_ban_keys": True})
        self.assertFailure(self.call("DELETE", "/%d/ban" % fresh["id"], {"note": ""}, user="bob"),
                           403, "FORBIDDEN")
        self.grant("bob", {"can_view_keys": True, "can_ban_keys": True,
                           "can_unban_hard_banned_keys": True})
        self.assertEqual(self.call("DELETE", "/%d/ban" % fresh["id"], {"note": ""},
                                   user="bob").status, 200)

    def test_delete_and_delete_by_hash(self):
        key = self.first_key("1")
        self.assertFailure(self.call("DELETE", "/%d" % key["id"], {}, user="alice"), 403, "FORBIDDEN")
        self.assertEqual(self.call("DELETE", "/%d" % key["id"], {}).status, 200)
        self.assertIsNone(self.row(key["id"]))

        batch = self.svc.db.execute(
            "SELECT generation_hash, COUNT(*), SUM(redeemed_by IS NULL) FROM license_keys"
            " WHERE app_id = ? GROUP BY generation_hash HAVING SUM(redeemed_by IS NOT NULL) > 0"
            " AND SUM(redeemed_by IS NULL) > 0 LIMIT 1", (NEBULA,)).fetchone()
        path = "/api/apps/%d/keys/delete-by-hash" % NEBULA
        token = self.token("demo")
        reply = self.client.post(path, {"generation_hash": " %s " % batch[0], "only_unredeemed": True},
                                 token=token)
        self.assertEqual(reply.json["deleted_count"], batch[2])
        reply = self.client.post(path, {"generation_hash": batch[0], "only_unredeemed": False},
                                 token=token)
        self.assertEqual(reply.json["deleted_count"], batch[1] - batch[2])
        self.assertFailure(self.client.post(path, {"generation_hash": "  "}, token=token), 400,
                           "MISSING_FIELDS")
        self.assertFailure(self.client.post(path, {"generation_hash": batch[0]},
                                            token=self.token("alice")), 403, "FORBIDDEN")

    def test_a_key_text_with_a_slash_is_reached_encoded(self):
        key = self.first_key("redeemed_by IS NULL")
        self.svc.db.execute("UPDATE license_keys SET key = 'NEBU/SLASH-KEY' WHERE id = ?", (key["id"],))
        reply = self.call("PUT", "/NEBU%2FSLASH-KEY/notes", {"notes": "found"})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(self.row(key["id"])["notes"], "found")
