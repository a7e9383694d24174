"""The access-key system of an application: integrations with their held secret, policies, issued
keys and revocation, activity, bans, and who may do each."""

from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d" % NEBULA


class AccessKeys(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def call(self, method, path, body=None, user="demo", **kw):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, BASE + path, body, token=self.tokens[user], **kw)

    def grant(self, username, permissions):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "role": "support", "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def integration(self):
        return self.call("GET", "/access-key-integrations").json["integrations"][0]

    def policy_body(self, **changes):
        body = {"name": "Site", "slug": "site", "integration_id": str(self.integration()["id"]),
                "subscription_ids": [], "ttl_seconds": 600, "cooldown_seconds": 30,
                "usage_mode": "single", "refresh_mode": "parallel", "status": "active",
                "prefix": "WEB", "revoke_existing": False}
        body.update(changes)
        return body

    def issued(self, **query):
        return self.call("GET", "/access-keys", query=dict({"limit": "200"}, **query)).json["items"]

    def test_integration_secret_is_held_never_returned_and_kept_when_blank(self):
        body = {"name": "Shop", "hostname": "shop.example.com", "origin": "https://shop.example.com",
                "turnstile_enabled": True, "turnstile_site_key": "site", "turnstile_secret": "s3cret"}
        saved = self.call("POST", "/access-key-integrations", body).json["integration"]
        self.assertTrue(saved["has_turnstile_secret"])
        listing = self.call("GET", "/access-key-integrations")
        self.assertNotIn(b"s3cret", listing.body)
        self.call("POST", "/access-key-integrations", dict(body, id=str(saved["id"]), name="Shop 2",
                                                           turnstile_secret=""))
        row = self.svc.db.execute("SELECT data FROM app_records WHERE id = ?",
                                  (saved["id"],)).fetchone()[0]
        self.assertIn('"turnstile_secret":"s3cret"', row)
        self.assertIn('"name":"Shop 2"', row)

    def test_integration_validation_codes(self):
        good = {"name": "Shop", "hostname": "shop.example.com", "origin": "https://shop.example.com",
                "turnstile_enabled": False, "turnstile_site_key": "", "turnstile_secret": ""}
        for change, code in (({"name": " "}, "INVALID_NAME"),
                             ({"hostname": "https://shop.example.com"}, "INVALID_HOSTNAME"),
                             ({"origin": "shop.example.com"}, "INVALID_ORIGIN"),
                             ({"turnstile_enabled": "yes"}, "INVALID_TURNSTILE"),
                             ({"id": "999999"}, "INTEGRATION_NOT_FOUND")):
            with self.subTest(change=change):
                self.assertFailure(self.call("POST", "/access-key-integrations",
                                             dict(good, **change)),
                                   404 if code.endswith("NOT_FOUND") else 400, code)

    def test_integration_in_use_is_not_deleted(self):
        used = self.integration()["id"]
        self.assertFailure(self.call("DELETE", "/access-key-integrations/%d" % used), 409,
                           "INTEGRATION_IN_USE")

    def test_policy_validation_and_slug_uniqueness(self):
        for change, status, code in (
                ({"ttl_seconds": 30}, 400, "INVALID_TTL_SECONDS"),
                ({"cooldown_seconds": "10"}, 400, "INVALID_COOLDOWN_SECONDS"),
                ({"usage_mode": "twice"}, 400, "INVALID_USAGE_MODE"),
                ({"subscription_ids": ["424242"]}, 400, "INVALID_SUBSCRIPTION_IDS"),
                ({"integration_id": ""}, 404, "INTEGRATION_NOT_FOUND"),
                ({"slug": "Bad Slug"}, 400, "INVALID_SLUG"),
                ({"slug": "website-access"}, 409, "SLUG_TAKEN")):
            with self.subTest(change=change):
                self.assertFailure(self.call("POST", "/access-key-policies",
                                             self.policy_body(**change)), status, code)

    def test_policy_edit_bumps_version_and_revoke_existing_revokes_its_keys(self):
        policy = self.call("GET", "/access-key-policies").json["policies"][0]
        self.assertTrue(policy["policy_api_url"].endswith("/website-access"))
        active = [k for k in self.issued(policy_id=str(policy["id"])) if k["revoked_at"] is None]
        self.assertTrue(active)
        body = self.policy_body(id=str(policy["id"]), slug="website-access", revoke_existing=True)
        saved = self.call("POST", "/access-key-policies", body).json
        self.assertEqual(saved["policy"]["version"], policy["version"] + 1)
        self.assertEqual(saved["revoked"], len(active))
        self.assertTrue(all(k["revoked_at"] for k in self.issued(policy_id=str(policy["id"]))))

    def test_issued_keys_filter_limit_and_revoke_by_fingerprint(self):
        keys = self.issued()
        policy = str(keys[0]["policy_id"])
        self.assertTrue(all(str(k["policy_id"]) == policy for k in self.issued(policy_id=policy)))
        self.assertEqual(len(self.issued(limit="5")), 5)
        self.assertFailure(self.call("GET", "/access-keys", query={"limit": "201"}), 400,
                           "INVALID_LIMIT")
        target = next(k for k in keys if k["revoked_at"] is None)
        self.assertEqual(self.call("POST", "/access-keys/revoke", {
            "fingerprint": target["fingerprint"], "reason": "admin"}).json["revoked"], 1)
        again = next(k for k in self.issued() if k["fingerprint"] == target["fingerprint"])
        self.assertIsNotNone(again["revoked_at"])
        self.assertFailure(self.call("POST", "/access-keys/revoke", {"fingerprint": "nope"}), 404,
                           "ACCESS_KEY_NOT_FOUND")

    def test_ban_by_key_fingerprint_revokes_matching_keys_and_can_be_removed(self):
        target = next(k for k in self.issued() if k["revoked_at"] is None and k["ip_fingerprint"])
        reply = self.call("POST", "/access-key-bans", {
            "kind": "ip", "fingerprint": target["fingerprint"], "reason": "x"}).json
        self.assertEqual(reply["ban"]["fingerprint"], target["ip_fingerprint"])
        self.assertGreaterEqual(reply["revoked"], 1)
        self.assertFailure(self.call("POST", "/access-key-bans", {
            "kind": "ip", "fingerprint": target["fingerprint"]}), 409, "ALREADY_BANNED")
        bans = self.call("GET", "/access-key-bans").json["bans"]
        self.assertIn(reply["ban"]["id"], [b["id"] for b in bans])
        self.assertEqual(self.call("DELETE", "/access-key-bans/%d" % reply["ban"]["id"]).status, 200)
        self.assertNotIn(reply["ban"]["id"],
                         [b["id"] for b in self.call("GET", "/access-key-bans").json["bans"]])

    def test_ban_values_and_expiry_are_checked(self):
        for body, code in (({"kind": "mac", "value": "x"}, "INVALID_KIND"),
                           ({"kind": "ip", "value": "  "}, "INVALID_VALUE"),
                           ({"kind": "ip", "value": "1.2.3.4", "expires_at": "tomorrow"},
                            "INVALID_EXPIRES_AT"),
                           ({"kind": "ip", "value": "1.2.3.4",
                             "expires_at": "2001-01-01T00:00:00.000Z"}, "INVALID_EXPIRES_AT")):
            with self.subTest(body=body):
                self.assertFailure(self.call("POST", "/access-key-bans", body), 400, code)
        made = self.call("POST", "/access-key-bans", {
            "kind": "hwid", "value": "ABC", "policy_id": None, "reason": "",
            "expires_at": "2999-01-01T00:00:00.000Z"}).json["ban"]
        self.assertEqual(made["expires_at"], "2999-01-01T00:00:00.000Z")

    def test_activity_counts_what_is_held(self):
        body = self.call("GET", "/access-key-activity").json
        keys = self.issued()
        self.assertEqual(body["stats"]["issued_total"], len(keys))
        self.assertEqual(body["stats"]["validations"], sum(k["validation_count"] for k in keys))
        times = [e["created_at"] for e in body["events"]]
        self.assertEqual(times, sorted(times, reverse=True))

    def test_rights_view_only_and_none(self):
        self.grant("bob", {"can_view_access_keys": True})
        for path in ("/access-key-integrations", "/access-key-policies", "/access-key-activity",
                     "/access-key-bans"):
            self.assertEqual(self.call("GET", path, user="bob").status, 200, path)
        for method, path, body in (
                ("POST", "/access-key-integrations", {"name": "x"}),
                ("POST", "/access-key-policies", {}),
                ("POST", "/access-keys/revoke", {"policy_id": "1"}),
                ("POST", "/access-key-bans", {"kind": "ip", "value": "1.1.1.1"}),
                ("DELETE", "/access-key-bans/1", None)):
            with self.subTest(path=path):
                self.assertFailure(self.call(method, path, body, user="bob"), 403, "FORBIDDEN")
        self.grant("bob", {"can_view_users": True})
        self.assertFailure(self.call("GET", "/access-keys", user="bob", query={"limit": "5"}),
                           403, "FORBIDDEN")
