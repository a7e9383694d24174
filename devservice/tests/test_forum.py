"""The forum's banner, staff roles, badge definitions, awards and recalculation."""

from unittest import mock
from urllib.parse import quote

from devservice import forum
from devservice.tests.support import ServiceTest

NEBULA = 1
ADMIN = "/api/admin/applications/1/%d" % NEBULA
APP = "/api/applications/%d" % NEBULA


class Forum(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}
        patcher = mock.patch.object(forum, "RECALC_PER_CUSTOMER", 0)
        patcher.start()
        self.addCleanup(patcher.stop)

    def call(self, method, path, body=None, user="demo"):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, path, body, token=self.tokens[user])

    def grant(self, permissions, username="bob"):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def customer_id(self, name_part):
        reply = self.call("GET", ADMIN + "/search-users?q=" + quote(name_part))
        self.assertEqual(reply.status, 200, reply)
        return reply.json["users"][0]["id"]

    def test_banner_under_both_path_families_and_a_wrong_owner(self):
        banner = {"title": "Hi", "subtitle": "There", "image_url": "https://x.example/b.png"}
        self.assertEqual(self.call("POST", ADMIN + "/banner", banner).status, 200)
        for base in (ADMIN, APP):
            reply = self.call("GET", base + "/banner")
            self.assertEqual(reply.status, 200, reply)
            self.assertEqual(reply.json["banner"], banner)
        self.assertFailure(self.call("GET", "/api/admin/applications/2/1/banner"), 404,
                           "APP_NOT_FOUND")
        self.assertFailure(self.call("POST", ADMIN + "/banner", {"image_url": "javascript:x"}),
                           400, "INVALID_URL")

    def test_a_banner_never_saved_answers_404(self):
        pixel = self.call("GET", "/api/applications/2/banner")
        self.assertFailure(pixel, 404, "BANNER_NOT_FOUND")

    def test_banner_rights(self):
        self.grant({})
        self.assertFailure(self.call("GET", ADMIN + "/banner", user="bob"), 403, "FORBIDDEN")
        self.grant({"can_view_banner": True})
        self.assertEqual(self.call("GET", ADMIN + "/banner", user="bob").status, 200)
        # A collaborator names the owner's account, never their own.
        self.assertFailure(self.call("GET", "/api/admin/applications/3/1/banner", user="bob"),
                           404, "APP_NOT_FOUND")
        self.assertFailure(self.call("POST", ADMIN + "/banner", {"title": "x"}, user="bob"),
                           403, "FORBIDDEN")

    def test_roles_promote_list_and_remove(self):
        staff = self.call("GET", ADMIN + "/users-with-roles").json["users"]
        self.assertEqual(len(staff), 7)
        target = self.customer_id("omar_quill711")
        self.assertEqual(self.call("POST", ADMIN + "/users/%d/role" % target,
                                   {"role": "moderator"}).status, 200)
        staff = self.call("GET", ADMIN + "/users-with-roles").json["users"]
        self.assertIn({"id": target, "username": "omar_quill711", "role": "moderator"}, staff)
        self.assertEqual(self.call("POST", ADMIN + "/users/%d/role" % target,
                                   {"role": "member"}).status, 200)
        staff = self.call("GET", ADMIN + "/users-with-roles").json["users"]
        self.assertNotIn(target, [u["id"] for u in staff])
        self.assertFailure(self.call("POST", ADMIN + "/users/%d/role" % target, {"role": "owner"}),
                           400, "INVALID_ROLE")
        self.assertFailure(self.call("POST", ADMIN + "/users/99999/role", {"role": "admin"}),
                           404, "USER_NOT_FOUND")

    def test_search_needs_two_characters_and_an_edit_right(self):
        self.assertFailure(self.call("GET", ADMIN + "/search-users?q=o"), 400, "QUERY_TOO_SHORT")
        found = self.call("GET", ADMIN + "/search-users?q=" + quote("_%")).json["users"]
        self.assertEqual(found, [], "LIKE wildcards are matched literally")
        self.assertEqual(len(self.call("GET", ADMIN + "/search-users?q=%20ar%20").json["users"]),
                         25, "trimmed, and at most 25 answers")
        self.grant({"can_view_forum_roles": True})
        self.assertFailure(self.call("GET", ADMIN + "/search-users?q=om", user="bob"), 403,
                           "FORBIDDEN")
        self.grant({"can_edit_badges": True})
        self.assertEqual(self.call("GET", ADMIN + "/search-users?q=om", user="bob").status, 200)

    def test_badges_keep_unknown_members_and_refuse_duplicates(self):
        reply = self.call("GET", APP + "/badges")
        badges = reply.json["badges"]
        self.assertTrue(reply.json["badge_system_enabled"])
        badges.append({"id": "x", "name": "X", "type": "manual", "extra": {"kept": 1}})
        saved = self.call("POST", APP + "/badges", {"badges": badges,
                                                    "badge_system_enabled": False})
        self.assertEqual(saved.status, 200, saved)
        again = self.call("GET", APP + "/badges").json
        self.assertEqual(again["badges"][-1]["extra"], {"kept": 1})
        self.assertIs(again["badge_system_enabled"], False)
        cases = (
            ({"badges": badges + [{"id": "x", "name": "Y", "type": "manual"}]}, "DUPLICATE_BADGE"),
            ({"badges": [{"id": "", "name": "Y", "type": "manual"}]}, "VALIDATION_ERROR"),
            ({"badges": [{"id": "y", "name": "Y", "type": "other"}]}, "VALIDATION_ERROR"),
            ({"badges": "no"}, "VALIDATION_ERROR"),
        )
        for body, code in cases:
            with self.subTest(code=code, body=body):
                self.assertFailure(self.call("POST", APP + "/badges", body), 400, code)

    def test_award_read_and_remove_a_badge(self):
        target = self.customer_id("omar_quill711")
        path = APP + "/customers/%d/badges" % target
        self.assertEqual(self.call("POST", path, {"badge_id": "bug_hunter"}).status, 200)
        self.assertFailure(self.call("POST", path, {"badge_id": "bug_hunter"}), 409,
                           "BADGE_ALREADY_AWARDED")
        self.assertFailure(self.call("POST", path, {"badge_id": "nope"}), 404, "BADGE_NOT_FOUND")
        held = self.call("GET", ADMIN + "/users/%d" % target).json["customer"]["badges"]
        self.assertIn("Bug Hunter", [b["name"] for b in held])
        self.assertEqual(self.call("DELETE", path + "/bug_hunter").status, 200)
        self.assertFailure(self.call("DELETE", path + "/bug_hunter"), 404, "BADGE_NOT_HELD")

    def test_recalculate_awards_once_and_counts(self):
        first = self.call("POST", ADMIN + "/recalculate-badges", {})
        self.assertEqual(first.status, 200, first)
        self.assertGreater(first.json["badges_awarded"], 0)
        self.assertGreaterEqual(first.json["badges_awarded"], first.json["users_updated"])
        second = self.call("POST", ADMIN + "/recalculate-badges", {}).json
        self.assertEqual((second["users_updated"], second["badges_awarded"]), (0, 0))
        self.grant({"can_view_badges": True})
        self.assertFailure(self.call("POST", ADMIN + "/recalculate-badges", {}, user="bob"), 403,
                           "FORBIDDEN")
