"""Variables: global variables and definitions (renamed through the body, deleted with a body),
data variables by id or name with their schema and detection, items that answer the whole
variable, banner images stored and served back, and the rights behind each."""

import base64
import json

from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d" % NEBULA
MANAGE = BASE + "/manage"
PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 40


class Variables(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def call(self, method, path, body=None, user="demo"):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, BASE + path, body, token=self.tokens[user])

    def ok(self, method, path, body=None, user="demo"):
        reply = self.call(method, path, body, user)
        self.assertEqual(reply.status, 200, reply)
        return reply.json

    def data(self, user="demo"):
        return self.ok("GET", "/manage", user=user)["data"]

    def listed(self, kind, name):
        return next((v for v in self.data()[kind] if v["name"] == name), None)

    def grant(self, username, permissions):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "role": "support",
            "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    # Global variables and definitions ------------------------------------------------------------

    def test_global_variable_added_renamed_through_the_body_and_deleted_with_a_body(self):
        body = {"name": " a b ", "value": "5", "note": " n ", "access_type": "roles",
                "allowed_roles": ["admin"], "allowed_subscriptions": ["pro"],
                "portal_access": True}
        self.ok("POST", "/variables", body)
        held = self.listed("variables", "a b")
        self.assertEqual((held["value"], held["note"], held["access_type"], held["require_auth"]),
                         ("5", "n", "roles", True))
        self.assertEqual(held["allowed_subscriptions"], ["pro"])
        self.assertTrue(held["portal_access"])
        self.ok("PATCH", "/variables/a%20b", dict(body, name="c", access_type="public"))
        self.assertIsNone(self.listed("variables", "a b"))
        self.assertFalse(self.listed("variables", "c")["require_auth"])
        self.ok("DELETE", "/variables/c", {})
        self.assertIsNone(self.listed("variables", "c"))
        self.assertFailure(self.call("DELETE", "/variables/c", {}), 404, "VARIABLE_NOT_FOUND")

    def test_invalid_variables_are_refused(self):
        cases = [
            ("POST", "/variables", {"name": "  ", "value": ""}, 400, "NAME_REQUIRED"),
            ("POST", "/variables", {"name": "motd", "value": ""}, 409, "VARIABLE_EXISTS"),
            ("POST", "/variables", {"name": "x", "access_type": "friends"}, 400,
             "INVALID_ACCESS_TYPE"),
            ("POST", "/variables", {"name": "x", "allowed_roles": "admin"}, 400, "INVALID_FIELD"),
            ("PATCH", "/variables/motd", {"name": "latest_version"}, 409, "VARIABLE_EXISTS"),
            ("PATCH", "/variables/nope", {"name": "nope"}, 404, "VARIABLE_NOT_FOUND"),
            ("POST", "/user-variable-definitions", {"name": "theme"}, 409, "VARIABLE_EXISTS"),
        ]
        for method, path, body, status, code in cases:
            with self.subTest(path=path, body=body):
                self.assertFailure(self.call(method, path, body), status, code)

    def test_definitions_keep_their_default_as_sent(self):
        self.ok("POST", "/user-variable-definitions", {"name": "lang", "default_value": "en"})
        self.ok("PATCH", "/user-variable-definitions/lang", {"name": "lang",
                                                             "default_value": '{"a":1}'})
        self.assertEqual(self.listed("user_variable_definitions", "lang")["default_value"],
                         '{"a":1}')
        self.ok("DELETE", "/user-variable-definitions/lang", {})
        self.assertIsNone(self.listed("user_variable_definitions", "lang"))

    def test_each_kind_needs_its_own_right(self):
        # alice manages variables on Nebula Launcher (coarse manage_variables), not data variables.
        self.ok("POST", "/variables", {"name": "by_alice", "value": "1"}, user="alice")
        self.ok("POST", "/user-variable-definitions", {"name": "by_alice"}, user="alice")
        key = "/data-variables/changelog"
        for method, path, body in (("POST", "/data-variables", {"name": "x"}),
                                   ("PATCH", key, {"name": "changelog"}),
                                   ("POST", key + "/items", {"item": {"version": "1"}}),
                                   ("POST", key + "/banner-images", {"image_base64": "AA=="})):
            with self.subTest(path=path):
                self.assertFailure(self.call(method, path, body, user="alice"), 403, "FORBIDDEN")
        self.grant("bob", {"can_view_variables": True})
        self.assertFailure(self.call("DELETE", "/variables/motd", {}, user="bob"), 403,
                           "FORBIDDEN")
        self.assertIn("variables", self.data(user="bob"))
        self.assertNotIn("data_variables", self.data(user="bob"))

    # Data variables --------------------------------------------------------------------------------

    def test_data_variable_by_id_or_name_keeps_value_and_schema_unless_sent(self):
        schema = {"type": "array", "arrayKey": "list",
                  "itemSchema": {"fields": [{"name": "title", "type": "string",
                                             "required": True}]}}
        created = self.ok("POST", "/data-variables", {
            "name": "deals", "access_type": "roles", "allowed_roles": ["member"],
            "portal_access": False, "value": '{"list":[]}', "require_auth": True,
            "schema": schema})["variable"]
        self.ok("PATCH", "/data-variables/%d" % created["id"], {
            "name": "deals", "access_type": "public", "portal_access": True,
            "require_auth": False})
        held = self.listed("data_variables", "deals")
        self.assertEqual((held["value"], held["schema"], held["access_type"]),
                         ('{"list":[]}', schema, "public"))
        self.ok("PATCH", "/data-variables/deals", {"schema": None})
        self.assertNotIn("schema", self.listed("data_variables", "deals"))
        self.ok("DELETE", "/data-variables/%d" % created["id"], {})
        self.assertIsNone(self.listed("data_variables", "deals"))

    def test_invalid_data_variables_are_refused(self):
        cases = [
            ({"name": "x", "value": "{oops"}, "INVALID_VALUE"),
            ({"name": "x", "value": {"items": []}}, "INVALID_VALUE"),
            ({"name": "x", "schema": {"type": "list"}}, "INVALID_SCHEMA"),
            ({"name": "x", "schema": {"type": "array", "itemSchema": {"fields": [
                {"name": "a"}, {"name": "A"}]}}}, "INVALID_SCHEMA"),
            ({"name": "x", "schema": {"type": "array", "itemSchema": {"fields": [
                {"name": "a", "type": "colour"}]}}}, "INVALID_SCHEMA"),
        ]
        for body, code in cases:
            with self.subTest(body=body):
                self.assertFailure(self.call("POST", "/data-variables", body), 400, code)

    def test_detect_schema_from_a_list_an_object_and_nothing(self):
        self.ok("POST", "/data-variables", {"name": "rows", "value": json.dumps({"meta": {"v": 1},
                "rows": [{"a": 1, "b": "https://x.example"}, {"a": 2, "c": {"d": True}}]})})
        schema = self.ok("POST", "/data-variables/rows/detect-schema", {})["schema"]
        self.assertEqual(schema["arrayKey"], "rows")
        self.assertEqual([(f["name"], f["type"]) for f in schema["itemSchema"]["fields"]],
                         [("a", "number"), ("b", "url"), ("c", "object")])
        self.assertEqual(schema["itemSchema"]["fields"][2]["fields"][0]["type"], "boolean")
        self.assertEqual(self.listed("data_variables", "rows")["schema"], schema)

        self.ok("POST", "/data-variables", {"name": "one", "value": '{"on": true}'})
        self.assertEqual(self.ok("POST", "/data-variables/one/detect-schema", {})["schema"]["type"],
                         "object")
        self.ok("POST", "/data-variables", {"name": "none", "value": '{"items":[]}'})
        self.assertFailure(self.call("POST", "/data-variables/none/detect-schema", {}), 400,
                           "NOTHING_TO_DETECT")

    # Items -----------------------------------------------------------------------------------------

    def items(self, variable):
        return json.loads(variable["value"])["items"]

    def test_items_are_added_changed_moved_and_deleted_answering_the_variable(self):
        path = "/data-variables/changelog"
        added = self.ok("POST", path + "/items", {"item": {"version": "2.5", "text": "New"}})
        self.assertEqual([i["version"] for i in self.items(added["variable"])],
                         ["2.4.1", "2.4.0", "2.5"])
        moved = self.ok("POST", path + "/reorder", {"from_index": 2, "to_index": 0})
        self.assertEqual([i["version"] for i in self.items(moved["variable"])],
                         ["2.5", "2.4.1", "2.4.0"])
        changed = self.ok("PATCH", path + "/items/1", {"item": {"version": "2.4.2"}})
        self.assertEqual(self.items(changed["variable"])[1], {"version": "2.4.2"})
        deleted = self.ok("DELETE", path + "/items/0", {})
        self.assertEqual([i["version"] for i in self.items(deleted["variable"])],
                         ["2.4.2", "2.4.0"])
        self.assertEqual(self.listed("data_variables", "changelog")["value"],
                         deleted["variable"]["value"])

    def test_item_requests_that_cannot_apply_are_refused(self):
        path = "/data-variables/changelog"
        cases = [
            ("PATCH", path + "/items/2", {"item": {"version": "x"}}, 404, "ITEM_NOT_FOUND"),
            ("DELETE", path + "/items/-1", {}, 400, "INVALID_INDEX"),
            ("POST", path + "/reorder", {"from_index": 0, "to_index": 5}, 404, "ITEM_NOT_FOUND"),
            ("POST", path + "/reorder", {"from_index": "0", "to_index": True}, 400,
             "INVALID_INDEX"),
            ("POST", path + "/items", {}, 400, "ITEM_REQUIRED"),
            ("POST", path + "/items", {"item": {"version": "  ", "text": "x"}}, 400,
             "MISSING_FIELD"),
            ("POST", "/data-variables/launcher_settings/items", {"item": {}}, 400, "NOT_A_LIST"),
            ("POST", "/data-variables/nothing/items", {"item": {}}, 404, "VARIABLE_NOT_FOUND"),
        ]
        for method, target, body, status, code in cases:
            with self.subTest(target=target, body=body):
                self.assertFailure(self.call(method, target, body), status, code)
        self.assertEqual(len(self.items(self.listed("data_variables", "changelog"))), 2)

    def test_a_bare_array_and_a_missing_array_key_hold_items(self):
        self.ok("POST", "/data-variables", {"name": "bare", "value": "[1]"})
        self.assertEqual(json.loads(self.ok("POST", "/data-variables/bare/items",
                                            {"item": 2})["variable"]["value"]), [1, 2])
        self.ok("POST", "/data-variables", {"name": "keyed", "value": "{}", "schema": {
            "type": "array", "arrayKey": "list", "itemSchema": {"fields": []}}})
        answer = self.ok("POST", "/data-variables/keyed/items", {"item": {"a": 1}})
        self.assertEqual(json.loads(answer["variable"]["value"]), {"list": [{"a": 1}]})

    # Banner images ---------------------------------------------------------------------------------

    def test_banner_is_stored_and_served_without_a_session(self):
        answer = self.ok("POST", "/data-variables/products/banner-images",
                         {"image_base64": base64.b64encode(PNG).decode()})
        self.assertTrue(answer["path"].startswith("/api/catalog-images/"))
        self.assertTrue(answer["path"].endswith(".png"))
        served = self.client.get(answer["path"])
        self.assertEqual(served.status, 200)
        self.assertEqual(served.body, PNG)
        self.assertEqual(served.headers["content-type"], "image/png")
        self.assertEqual(self.client.get("/api/catalog-images/none.png").status, 404)

    def test_banner_that_is_no_image_or_too_large_is_refused(self):
        path = "/data-variables/products/banner-images"
        big = PNG + b"\x00" * (4 * 1024 * 1024 + 1 - len(PNG))
        cases = [({}, "IMAGE_REQUIRED"),
                 ({"image_base64": "not base64!"}, "INVALID_IMAGE"),
                 ({"image_base64": base64.b64encode(b"GIF89a....").decode()}, "INVALID_IMAGE"),
                 ({"image_base64": base64.b64encode(big).decode()}, "IMAGE_TOO_LARGE")]
        for body, code in cases:
            with self.subTest(code=code):
                self.assertFailure(self.call("POST", path, body), 400, code)
        exact = PNG + b"\x00" * (4 * 1024 * 1024 - len(PNG))
        self.ok("POST", path, {"image_base64": base64.b64encode(exact).decode()})

    def test_demo_data_holds_a_catalogue_a_single_object_and_a_plain_list(self):
        variables = {v["name"]: v for v in self.data()["data_variables"]}
        self.assertEqual(len(self.items(variables["products"])), 8)
        self.assertEqual(variables["launcher_settings"]["schema"]["type"], "object")
        self.assertNotIn("schema", variables["faq"])
        self.assertIn("changelog", variables)
