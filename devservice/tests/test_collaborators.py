"""An application's collaborators: listing, adding, editing and removing, and who may do each."""

from devservice.store import loads
from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d/collaborators"


class Collaborators(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def token(self, user):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.tokens[user]

    def call(self, method, path="", body=None, user="demo"):
        return self.client.request(method, (BASE % NEBULA) + path, body, token=self.token(user))

    def grant(self, username, permissions):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def stored(self, username):
        row = self.svc.db.execute(
            "SELECT c.* FROM collaborators c JOIN users u ON u.id = c.user_id"
            " WHERE c.app_id = ? AND u.username = ?", (NEBULA, username)).fetchone()
        return None if row is None else loads(row["permissions"], {})

    def listed(self, user="demo"):
        reply = self.call("GET", user=user)
        self.assertEqual(reply.status, 200, reply)
        return {c["username"]: c for c in reply.json["collaborators"]}

    def test_owner_lists_every_collaborator_with_stored_permissions(self):
        listed = self.listed()
        self.assertEqual(set(listed), {"alice", "bob"})
        self.assertEqual(listed["alice"]["permissions"]["key_prefixes"], ["NEBU"])
        self.assertEqual(listed["bob"]["role"], "support")
        self.assertEqual(listed["bob"]["user_id"], self.svc.db.execute(
            "SELECT id FROM users WHERE username = 'bob'").fetchone()[0])

    def test_rights_decide_who_reads_and_who_changes(self):
        # bob holds no collaborator right at all; alice may only look.
        self.assertFailure(self.call("GET", user="bob"), 403, "FORBIDDEN")
        self.grant("alice", {"can_view_collaborators": True})
        self.assertIn("bob", self.listed(user="alice"))
        for method, path, body in (("POST", "", {"identifier": "carol", "permissions": {}}),
                                   ("PUT", "/bob", {"permissions": {"can_view_keys": True}}),
                                   ("DELETE", "/bob", None)):
            with self.subTest(method=method):
                self.assertFailure(self.call(method, path, body, user="alice"), 403, "FORBIDDEN")
        self.assertEqual(self.stored("bob"), {"can_view_users": True, "reset_hwids": True,
                                              "manage_hwid": True})

    def test_the_legacy_manage_managers_flag_grants_the_rights(self):
        self.grant("alice", {"manage_managers": True})
        self.assertEqual(self.call("PUT", "/bob", {"permissions": {"can_view_keys": True}},
                                   user="alice").status, 200)
        # An explicit granular false beats the coarse flag.
        self.grant("alice", {"manage_managers": True, "can_edit_collaborators": False})
        self.assertFailure(self.call("DELETE", "/bob", user="alice"), 403, "FORBIDDEN")

    def test_a_collaborator_who_may_edit_changes_their_own_entry_too(self):
        self.grant("alice", {"can_edit_collaborators": True})
        own = {"permissions": {"can_edit_collaborators": True, "can_view_chat": True}}
        for path in ("/alice", "/%d" % self.listed()["alice"]["id"]):
            with self.subTest(path=path):
                self.assertEqual(self.call("PUT", path, own, user="alice").status, 200)
        self.assertEqual(self.stored("alice"), own["permissions"])
        self.assertEqual(self.call("DELETE", "/alice", user="alice").status, 200)
        self.assertIsNone(self.stored("alice"))

    def test_add_by_username_or_email_and_the_new_collaborator_gets_in(self):
        self.make_user("carol")
        login = "carol@example.org"
        permissions = {"can_view_keys": True, "key_prefixes": ["AB"], "subscription_tokens": {"x": 2},
                       "upgrade_tokens": {}, "unlimited_tokens": False}
        reply = self.call("POST", "", {"identifier": "  " + login + " ", "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(self.stored("carol"), permissions)
        self.assertEqual(self.listed()["carol"]["role"], "manager")
        apps = self.client.get("/api/applications/%d/keys" % NEBULA, token=self.token("carol"))
        self.assertEqual(apps.status, 200, apps)
        self.assertFailure(self.call("POST", "", {"identifier": "carol", "permissions": {}}),
                           409, "ALREADY_COLLABORATOR")

    def test_add_refusals(self):
        cases = (
            ({"permissions": {}}, 400, "MISSING_FIELDS"),
            ({"identifier": "   ", "permissions": {}}, 400, "MISSING_FIELDS"),
            ({"identifier": "nobody-here", "permissions": {}}, 404, "USER_NOT_FOUND"),
            ({"identifier": "demo", "permissions": {}}, 400, "OWNER_NOT_COLLABORATOR"),
            ({"identifier": "bob", "permissions": {}}, 409, "ALREADY_COLLABORATOR"),
        )
        for body, status, code in cases:
            with self.subTest(body=body):
                self.assertFailure(self.call("POST", "", body), status, code)

    def test_permission_sets_are_checked_member_by_member(self):
        bad = ({"can_view_keys": 1}, {"can_view_keys": "true"}, {"key_prefixes": "AB"},
               {"key_prefixes": [""]}, {"key_prefixes": [7]}, {"subscription_tokens": {"x": -1}},
               {"upgrade_tokens": {"x": 1.5}}, {"upgrade_tokens": {"x": True}})
        for permissions in bad:
            with self.subTest(permissions=permissions):
                self.assertFailure(self.call("PUT", "/bob", {"permissions": permissions}),
                                   400, "INVALID_PERMISSIONS")
        self.assertFailure(self.call("PUT", "/bob", {"permissions": []}), 400, "INVALID_PERMISSIONS")
        self.assertTrue(self.stored("bob")["manage_hwid"])

    def test_edit_and_remove_by_id_or_username(self):
        bob_id = self.listed()["bob"]["id"]
        self.assertEqual(self.call("PUT", "/%d" % bob_id,
                                   {"permissions": {"can_view_chat": True}}).status, 200)
        self.assertEqual(self.stored("bob"), {"can_view_chat": True})
        self.assertFailure(self.call("PUT", "/nobody", {"permissions": {}}), 404,
                           "COLLABORATOR_NOT_FOUND")
        self.assertEqual(self.call("DELETE", "/bob").status, 200)
        self.assertIsNone(self.stored("bob"))
        self.assertFailure(self.call("DELETE", "/bob"), 404, "COLLABORATOR_NOT_FOUND")
        # A removed collaborator no longer sees the application.
        reply = self.client.get("/api/applications/%d/keys" % NEBULA, token=self.token("bob"))
        self.assertEqual(reply.status, 404, reply)


if __name__ == "__main__":
    import unittest
    unittest.main()
