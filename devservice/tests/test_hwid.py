"""The HWID lock policy (defaults, validation, who may read and save it) and the reset of every
customer's binding with its count."""

from devservice.tests.support import ServiceTest

NEBULA = 1
PIXEL_FORGE = 2
BASE = "/api/applications/%d"


class Hwid(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def grant(self, permissions, username="bob"):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "role": "support", "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)
        return self.client.login(username)

    def call(self, method, suffix, body=None, token=None, app=NEBULA):
        return self.client.request(method, BASE % app + suffix, body, token=token or self.token)

    def bound(self, app=NEBULA):
        return self.svc.db.execute("SELECT COUNT(*) FROM customers WHERE app_id = ? AND hwid != ''",
                                   (app,)).fetchone()[0]

    def test_saved_policy_is_read_back_with_who_saved_it(self):
        policy = {"enabled": False, "manual_reset_cooldown_seconds": 5400,
                  "auto_reset_enabled": True, "auto_reset_interval_seconds": 2 * 604800}
        saved = self.call("POST", "/hwid-settings", {"settings": policy})
        self.assertEqual(saved.status, 200, saved)
        read = self.call("GET", "/hwid-settings").json["settings"]
        self.assertEqual(saved.json["settings"], read)
        for name, value in policy.items():
            self.assertEqual(read[name], value, name)
        self.assertEqual(read["updated_by_email"], "demo@velmora.dev")
        self.assertTrue(read["updated_at"].endswith("Z"))

    def test_an_application_without_a_saved_policy_reads_the_defaults(self):
        read = self.call("GET", "/hwid-settings", app=PIXEL_FORGE)
        self.assertEqual(read.status, 200, read)
        self.assertEqual(read.json["settings"]["manual_reset_cooldown_seconds"], 0)
        self.assertFalse(read.json["settings"]["auto_reset_enabled"])
        self.assertNotIn("updated_at", read.json["settings"])

    def test_a_policy_that_is_not_sound_is_refused_and_nothing_changes(self):
        before = self.call("GET", "/hwid-settings").json["settings"]
        good = {"enabled": True, "manual_reset_cooldown_seconds": 60, "auto_reset_enabled": True,
                "auto_reset_interval_seconds": 7200}
        cases = [
            ({"settings": "on"}, "INVALID_FIELD"),
            ({}, "INVALID_FIELD"),
            ({"settings": dict(good, enabled="yes")}, "INVALID_FIELD"),
            ({"settings": dict(good, manual_reset_cooldown_seconds=-1)}, "INVALID_FIELD"),
            ({"settings": dict(good, manual_reset_cooldown_seconds=1.5)}, "INVALID_FIELD"),
            ({"settings": dict(good, manual_reset_cooldown_seconds="60")}, "INVALID_FIELD"),
            ({"settings": dict(good, manual_reset_cooldown_seconds=400 * 86400)}, "INVALID_FIELD"),
            ({"settings": dict(good, auto_reset_interval_seconds=0)}, "INVALID_INTERVAL"),
            ({"settings": dict(good, auto_reset_interval_seconds=1800)}, "INVALID_INTERVAL"),
        ]
        for body, code in cases:
            with self.subTest(body=body):
                reply = self.call("POST", "/hwid-settings", body)
                self.assertEqual(reply.status, 400, reply)
                self.assertEqual(reply.json["error_code"], code)
                self.assertTrue(reply.json["message"])
        self.assertEqual(self.call("GET", "/hwid-settings").json["settings"], before)

    def test_automatic_reset_off_stores_no_interval(self):
        reply = self.call("POST", "/hwid-settings", {"settings": {
            "enabled": True, "manual_reset_cooldown_seconds": 0, "auto_reset_enabled": False,
            "auto_reset_interval_seconds": 86400}})
        self.assertEqual(reply.json["settings"]["auto_reset_interval_seconds"], 0)

    def test_reset_all_clears_every_binding_and_counts_them(self):
        held = self.bound()
        self.assertGreater(held, 0)
        other = self.bound(PIXEL_FORGE)
        reply = self.call("POST", "/hwid/reset-all", {})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(reply.json["reset_count"], held)
        self.assertEqual(self.bound(), 0)
        self.assertEqual(self.bound(PIXEL_FORGE), other, "another application is untouched")
        self.assertEqual(self.call("POST", "/hwid/reset-all", {}).json["reset_count"], 0)

    def test_a_binding_reset_within_the_cooldown_is_listed_as_needing_force(self):
        first, second = (row[0] for row in self.svc.db.execute(
            "SELECT id FROM customers WHERE app_id = ? AND hwid != '' AND CAST(id AS TEXT) NOT IN"
            " (SELECT resource_id FROM audit_logs WHERE resource_type = 'hwid') ORDER BY id"
            " LIMIT 2", (NEBULA,)))
        self.assertEqual(self.call("POST", "/customers/%d/hwid/reset" % first, {}).status, 200)
        # The customer binds again: the listing now asks for force, as the service does.
        self.svc.db.execute("UPDATE customers SET hwid = 'AAAA-BBBB' WHERE id = ?", (first,))
        listed = {c["id"]: c["state"] for c in self.client.get(
            BASE % NEBULA + "/manage", token=self.token).json["data"]["hwid"]["customers"]}
        self.assertEqual((listed[first]["can_reset"], listed[second]["can_reset"]), (False, True))
        self.assertEqual(self.call("POST", "/customers/%d/hwid/reset" % first, {}).status, 429)
        self.assertEqual(self.call("POST", "/customers/%d/hwid/reset" % first,
                                   {"force": True}).status, 200)

    def test_rights_gate_every_route(self):
        policy = {"settings": {"enabled": True, "manual_reset_cooldown_seconds": 0,
                               "auto_reset_enabled": False, "auto_reset_interval_seconds": 0}}
        cases = [
            ({"can_view_hwid": True}, {"read": 200, "save": 403, "reset_all": 403}),
            ({"manage_hwid": True}, {"read": 200, "save": 200, "reset_all": 403}),
            ({"can_reset_all_hwids": True}, {"read": 403, "save": 403, "reset_all": 200}),
            ({"can_view_users": True}, {"read": 403, "save": 403, "reset_all": 403}),
        ]
        for permissions, expected in cases:
            with self.subTest(permissions=permissions):
                token = self.grant(permissions)
                got = {"read": self.call("GET", "/hwid-settings", token=token).status,
                       "save": self.call("POST", "/hwid-settings", policy, token=token).status,
                       "reset_all": self.call("POST", "/hwid/reset-all", {}, token=token).status}
                self.assertEqual(got, expected)
        self.assertEqual(self.client.get(BASE % NEBULA + "/hwid-settings").status, 401)
        # bob is no collaborator of Pixel Forge: to him it does not exist.
        self.assertEqual(self.call("GET", "/hwid-settings", token=token, app=PIXEL_FORGE).status,
                         404)
