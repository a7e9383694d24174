"""API responses: the three answer shapes, saving as a whole with defaults restored, validation
and rights."""

from devservice.tests.support import ServiceTest

NEBULA = 1
PATH = "/api/applications/%d/application-api/responses" % NEBULA


class ApiResponses(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def call(self, method, body=None, user="demo", query="?view=items"):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, PATH + (query if method == "GET" else ""), body,
                                   token=self.tokens[user])

    def items(self):
        reply = self.call("GET")
        self.assertEqual(reply.status, 200, reply)
        return {i["key"]: i for i in reply.json["responses"]["items"]}

    def test_save_replaces_and_restores_defaults(self):
        before = self.items()
        default = before["key_used"]["default_message"]
        reply = self.call("POST", {"responses": {"key_used": "  Already taken ",
                                                 "key_invalid": "", "unknown_key": "x"}})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(reply.json["applied"], 2)
        after = self.items()
        self.assertEqual(after["key_used"]["message"], "Already taken")
        self.assertEqual(after["key_invalid"]["message"], before["key_invalid"]["default_message"])
        self.assertNotIn("unknown_key", after)
        self.call("POST", {"responses": {"key_used": default}})
        self.assertEqual(self.items()["key_used"]["message"], default)

    def test_each_shape(self):
        self.call("POST", {"responses": {"key_used": "Taken"}})
        cases = [("items", lambda r: {i["key"]: i["message"] for i in r["items"]}),
                 ("array", lambda r: {i["key"]: i["value"] for i in r}),
                 ("object", lambda r: r)]
        for form, read in cases:
            with self.subTest(shape=form):
                self.assertEqual(self.client.admin("POST", "api-responses-shape",
                                                   {"shape": form}).status, 200)
                responses = self.call("GET").json["responses"]
                self.assertEqual(read(responses)["key_used"], "Taken")
        self.assertEqual(self.client.admin("POST", "api-responses-shape",
                                           {"shape": "csv"}).status, 400)

    def test_invalid_bodies_are_refused_whole(self):
        for body in ({"responses": ["a"]}, {},
                     {"responses": {"key_invalid": "changed", "key_used": 5}},
                     {"responses": {"key_invalid": "changed", "key_used": "x" * 501}}):
            with self.subTest(body=body):
                reply = self.call("POST", body)
                self.assertEqual(reply.status, 400, reply)
        self.assertEqual(self.items()["key_invalid"]["message"],
                         self.items()["key_invalid"]["default_message"])

    def test_rights(self):
        grant = lambda perms: self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": "bob", "role": "support", "permissions": perms})
        grant({})
        self.assertEqual(self.call("GET", user="bob").status, 403)
        grant({"can_view_responses": True})
        self.assertEqual(self.call("GET", user="bob").status, 200)
        self.assertEqual(self.call("POST", {"responses": {}}, user="bob").status, 403)
        grant({"manage_responses": True})
        self.assertEqual(self.call("POST", {"responses": {"key_used": "x"}}, user="bob").status,
                         200)
