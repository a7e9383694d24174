"""The portal's settings, OAuth providers, Discord integration, role mappings and sync."""

import threading
import time

from devservice.tests.support import ServiceTest

NEBULA = 1
SETTINGS = "/api/admin/applications/1/%d/portal-settings" % NEBULA
OAUTH = "/api/applications/1/%d/oauth-config" % NEBULA
APP = "/api/applications/%d" % NEBULA


class Portal(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def call(self, method, path, body=None, user="demo", **kw):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, path, body, token=self.tokens[user], **kw)

    def grant(self, permissions, username="bob"):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def test_settings_answer_404_until_saved_then_round_trip(self):
        self.call("POST", SETTINGS, {"tickets_enabled": False})
        self.assertEqual(self.call("GET", SETTINGS).json["settings"]["tickets_enabled"], False)
        # Another application was never saved.
        other = "/api/admin/applications/1/2/portal-settings"
        self.assertEqual(self.call("GET", other).status, 404)
        self.assertEqual(self.call("POST", other, {"github_link": "https://github.com/x"}).status,
                         200)
        saved = self.call("GET", other).json["settings"]
        self.assertEqual((saved["tickets_enabled"], saved["github_link"]),
                         (True, "https://github.com/x"))
        self.assertEqual(self.call("GET", "/api/admin/applications/99/1/portal-settings").status,
                         404, "a wrong owner")
        for bad in ({"require_login": "yes"}, {"github_link": "javascript:alert(1)"},
                    {"website_link": 5}):
            self.assertEqual(self.call("POST", SETTINGS, bad).status, 400, bad)

    def test_permissions_on_every_route(self):
        self.grant({"can_view_portal": True, "can_view_oauth": True,
                    "can_view_discord_roles": True})
        self.assertEqual(self.call("GET", SETTINGS, user="bob").status, 200)
        self.assertEqual(self.call("POST", SETTINGS, {}, user="bob").status, 403)
        self.assertEqual(self.call("GET", OAUTH, user="bob").status, 200)
        self.assertEqual(self.call("PUT", OAUTH, {}, user="bob").status, 403)
        self.assertEqual(self.call("GET", APP + "/discord-config", user="bob").status, 200)
        for method, path in (("POST", "/discord-config"), ("DELETE", "/discord-config"),
                             ("POST", "/discord-role-mappings"), ("POST", "/discord-sync-all")):
            self.assertEqual(self.call(method, APP + path, {}, user="bob").status, 403, path)

    def test_oauth_secret_never_returns_and_blank_keeps_it(self):
        reply = self.call("GET", OAUTH)
        self.assertEqual([p["name"] for p in reply.json["providers"]],
                         ["google", "discord", "github", "twitter", "twitch"])
        self.assertTrue(reply.json["config"]["google"]["has_secret"])
        self.assertNotIn(b"GOCSPX", reply.body)
        self.assertEqual(self.call("PUT", OAUTH, {"google": {
            "enabled": True, "client_id": "new-id", "client_secret": ""}}).status, 200)
        google = self.call("GET", OAUTH).json["config"]["google"]
        self.assertEqual((google["client_id"], google["has_secret"]), ("new-id", True))
        refused = self.call("PUT", OAUTH, {"github": {"enabled": True, "client_id": "x",
                                                      "client_secret": ""}})
        self.assertEqual(refused.status, 400, "enabling needs a secret")
        self.assertEqual(self.call("PUT", OAUTH, {"myspace": {}}).status, 400)

    def test_discord_token_kept_and_never_returned(self):
        config = self.call("GET", APP + "/discord-config").json
        self.assertTrue(config["config"]["has_bot_token"])
        self.assertNotIn("bot_token", config["config"])
        self.assertEqual(len(config["mappings"]), 3)
        reply = self.call("POST", APP + "/discord-config", {
            "guild_id": "123456789012345678", "sync_on_link": False,
            "sync_on_subscription_change": True, "remove_roles_on_expire": True})
        self.assertEqual(reply.status, 200, reply)
        config = self.call("GET", APP + "/discord-config").json["config"]
        self.assertEqual((config["guild_id"], config["has_bot_token"], config["sync_on_link"]),
                         ("123456789012345678", True, False))
        self.assertEqual(self.call("POST", APP + "/discord-config", {"guild_id": "12ab"}).status,
                         400)
        self.assertEqual(self.call("GET", APP + "/discord-roles").json["roles"][0]["name"],
                         "Supporter")
        self.assertEqual(self.call("DELETE", APP + "/discord-config").status, 200)
        after = self.call("GET", APP + "/discord-config").json
        self.assertEqual((after["config"]["has_bot_token"], after["mappings"]), (False, []))
        self.assertEqual(self.call("GET", APP + "/discord-roles").status, 400)

    def test_mappings_added_replaced_and_removed(self):
        mapping = {"conditions": [{"type": "role", "name": "admin"}], "condition_type": "any",
                   "discord_role_id": "1180000000000000001", "discord_role_name": "Supporter"}
        self.assertEqual(self.call("POST", APP + "/discord-role-mappings", mapping).status, 200)
        self.assertEqual(self.call("POST", APP + "/discord-role-mappings", mapping).status, 200)
        listed = self.call("GET", APP + "/discord-config").json["mappings"]
        self.assertEqual(sum(m["discord_role_id"] == "1180000000000000001" for m in listed), 1)
        for bad in (dict(mapping, conditions=[]), dict(mapping, condition_type="some"),
                    dict(mapping, conditions=[{"type": "role", "name": "owner"}])):
            self.assertEqual(self.call("POST", APP + "/discord-role-mappings", bad).status, 400)
        gone = self.call("DELETE", APP + "/discord-role-mappings",
                         query={"role_id": "1180000000000000001"})
        self.assertEqual(gone.status, 200, gone)
        again = self.call("DELETE", APP + "/discord-role-mappings",
                          query={"role_id": "1180000000000000001"})
        self.assertEqual(again.status, 404)

    def test_sync_reports_progress_and_refuses_a_second_start(self):
        self.client.admin("POST", "portal", {"sync_seconds": 1.0})
        self.hold_clock()  # the sync runs until the clock goes on
        answers = []
        worker = threading.Thread(target=lambda: answers.append(
            self.call("POST", APP + "/discord-sync-all", {})))
        self.call("GET", APP + "/discord-config")  # signs in before the thread needs it
        worker.start()
        deadline = time.time() + 5
        running = {}
        while time.time() < deadline and not running.get("sync_in_progress"):
            running = self.call("GET", APP + "/discord-config").json
        self.assertTrue(running["sync_in_progress"])
        self.assertGreater(running["sync_progress"]["total"], 0)
        second = self.call("POST", APP + "/discord-sync-all", {})
        self.assertEqual((second.status, second.json["message"]),
                         (409, "A sync is already in progress"))
        self.release_clock()
        worker.join(10)
        result = answers[0].json
        self.assertEqual(result["synced"] + result["skipped"] + result["failed"], result["total"])
        self.assertFalse(self.call("GET", APP + "/discord-config").json["sync_in_progress"])

    def test_subscription_types_by_name(self):
        names = [t["name"] for t in self.call("GET", "/api/apps/1/subscription-types").json[
            "types"]]
        self.assertTrue(names)
