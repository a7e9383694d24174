"""The blacklist: adding each type with its validation, duplicates, deletion by id or by value over
both stored shapes, and the rights that gate both routes."""

from urllib.parse import quote

from devservice.store import dumps
from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d/blacklist"


class Blacklist(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def call(self, method, suffix="", body=None, token=None):
        return self.client.request(method, BASE % NEBULA + suffix, body, token=token or self.token)

    def listed(self):
        reply = self.client.get("/api/applications/%d/manage" % NEBULA, token=self.token)
        return reply.json["data"]["blacklist"]["entries"]

    def test_demo_list_offers_only_the_types_the_client_adds(self):
        types = {e.get("type", "ip") for e in self.listed()}
        self.assertEqual({"ip", "username", "domain"}, types)

    def test_each_type_is_added_normalised_and_listed(self):
        cases = [
            ({"ip": " 203.0.113.7 ", "type": "ip"}, "ip", "203.0.113.7"),
            ({"ip": "2001:DB8::1", "type": "ip"}, "ip", "2001:db8::1"),
            ({"ip": "Spam.Example.COM.", "type": "domain"}, "value", "spam.example.com"),
            ({"ip": "Griefer_01", "type": "username"}, "value", "Griefer_01"),
            ({"value": "older-client", "type": "username"}, "value", "older-client"),
        ]
        for body, member, stored in cases:
            with self.subTest(body=body):
                reply = self.call("POST", "", body)
                self.assertEqual(reply.status, 200, reply)
                entry = [e for e in self.listed() if e["id"] == reply.json["entry"]["id"]][0]
                self.assertEqual(entry[member], stored)
                self.assertEqual(entry["type"], body["type"])

    def test_bad_values_are_refused_with_their_codes(self):
        before = len(self.listed())
        cases = [
            ({"ip": "203.0.113.300", "type": "ip"}, 400, "INVALID_IP"),
            ({"ip": "not a domain", "type": "domain"}, 400, "INVALID_DOMAIN"),
            ({"ip": "two words", "type": "username"}, 400, "INVALID_USERNAME"),
            ({"ip": "   ", "type": "ip"}, 400, "MISSING_VALUE"),
            ({"type": "ip"}, 400, "MISSING_VALUE"),
            ({"ip": 42, "type": "ip"}, 400, "MISSING_VALUE"),
            ({"ip": "AB12", "type": "hwid"}, 400, "INVALID_TYPE"),
            ({"ip": "x" * 300 + ".com", "type": "domain"}, 400, "INVALID_FIELD"),
        ]
        for body, status, code in cases:
            with self.subTest(body=body):
                reply = self.call("POST", "", body)
                self.assertEqual(reply.status, status, reply)
                self.assertEqual(reply.json["error_code"], code)
        self.assertEqual(len(self.listed()), before)

    def test_a_value_already_listed_is_refused(self):
        self.assertEqual(self.call("POST", "", {"ip": "evil.example", "type": "domain"}).status,
                         200)
        again = self.call("POST", "", {"ip": "EVIL.example", "type": "domain"})
        self.assertEqual(again.status, 409, again)
        self.assertEqual(again.json["error_code"], "ALREADY_BLACKLISTED")

    def test_delete_by_id_or_by_value_in_both_stored_shapes(self):
        # An entry the older service stored under "value", and one whose value needs encoding.
        self.svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                            " VALUES (?, 'blacklist', ?, 0)",
                            (NEBULA, dumps({"type": "username", "value": "a/b:c d"})))
        added = self.call("POST", "", {"ip": "2001:db8::9", "type": "ip"}).json["entry"]["id"]
        for key in (str(added), "a/b:c d"):
            with self.subTest(key=key):
                reply = self.call("DELETE", "/" + quote(key, safe=""))
                self.assertEqual(reply.status, 200, reply)
                values = [e.get("ip") or e.get("value") for e in self.listed()]
                self.assertNotIn(key, values)
                self.assertNotIn(added, [e["id"] for e in self.listed()])
                self.assertEqual(self.call("DELETE", "/" + quote(key, safe="")).status, 404)

    def test_rights_gate_both_routes(self):
        body = {"ip": "198.51.100.77", "type": "ip"}
        cases = [({"can_view_blacklist": True}, True, 403),
                 ({"manage_blacklist": True, "can_edit_blacklist": False}, False, 403),
                 ({"can_view_users": True}, False, 403),
                 ({"manage_blacklist": True}, True, 200)]
        for permissions, sees, writes in cases:
            with self.subTest(permissions=permissions):
                reply = self.client.admin("POST", "collaborators", {
                    "app_id": NEBULA, "username": "bob", "role": "support",
                    "permissions": permissions})
                self.assertEqual(reply.status, 200, reply)
                bob = self.client.login("bob")
                data = self.client.get("/api/applications/%d/manage" % NEBULA, token=bob).json
                self.assertEqual("blacklist" in data["data"], sees)
                first = self.listed()[0]["id"]
                self.assertEqual(self.call("POST", "", body, token=bob).status, writes)
                self.assertEqual(self.call("DELETE", "/%d" % first, token=bob).status, writes)
        self.assertEqual(self.client.post(BASE % NEBULA, body).status, 401)
