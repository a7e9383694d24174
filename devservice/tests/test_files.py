"""File proxies: adding, editing and deleting by id or hash, the security members behind their
own right, and stored keys that never come back."""

from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d/file-proxies" % NEBULA
MANAGE = "/api/applications/%d/manage" % NEBULA


class Files(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def call(self, method, path="", body=None, user="demo"):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, BASE + path, body, token=self.tokens[user])

    def grant(self, username, permissions):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "role": "support",
            "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def proxies(self, user="demo"):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        reply = self.client.request("GET", MANAGE, token=self.tokens[user])
        return reply.json["data"].get("file_proxies")

    def add(self, **body):
        full = {"url": "https://cdn.example.com/a.bin", "notes": "", "require_auth": True,
                "allowed_roles": [], "allowed_subscriptions": []}
        full.update(body)
        reply = self.call("POST", "", full)
        self.assertEqual(reply.status, 200, reply)
        return reply.json["file_proxy"]

    def test_added_proxy_is_listed_with_its_key_hidden(self):
        proxy = self.add(url="  https://cdn.example.com/b.bin ", decrypt_and_send=True,
                         decrypt_cipher="cbc", decrypt_key=" secret-1 ", encrypt_key=None)
        listed = [p for p in self.proxies() if p["id"] == proxy["id"]][0]
        self.assertEqual(listed["url"], "https://cdn.example.com/b.bin")
        self.assertEqual(listed["decrypt_cipher"], "cbc")
        self.assertTrue(listed["has_decrypt_key"])
        self.assertFalse(listed["has_encrypt_key"])
        self.assertNotIn("secret-1", self.client.request(
            "GET", MANAGE, token=self.tokens["demo"]).body.decode())
        row = self.svc.db.execute("SELECT * FROM file_proxy_keys WHERE record_id = ?",
                                  (proxy["id"],)).fetchone()
        self.assertEqual(row["decrypt_key"], "secret-1")

    def test_seeded_proxies_say_whether_a_key_is_set_and_never_carry_it(self):
        listed = self.proxies()
        self.assertTrue(listed)
        for proxy in listed:
            with self.subTest(proxy=proxy["id"]):
                self.assertNotIn("decrypt_key", proxy)
                self.assertNotIn("encrypt_key", proxy)
        self.assertTrue(listed[0]["has_decrypt_key"])
        self.assertFalse(listed[0]["has_encrypt_key"])
        self.assertNotIn("demo-installer-key", self.client.request(
            "GET", MANAGE, token=self.tokens["demo"]).body.decode())
        # Editing without the key keeps it.
        self.assertEqual(self.call("PATCH", "/%d" % listed[0]["id"], {"notes": "n"}).status, 200)
        self.assertTrue(self.proxies()[0]["has_decrypt_key"])

    def test_key_kept_when_absent_replaced_when_text_removed_when_null(self):
        proxy = self.add(decrypt_key="one", encrypt_key="two")
        path = "/%d" % proxy["id"]
        cases = [({"notes": "x"}, ("one", "two")),
                 ({"decrypt_key": "three"}, ("three", "two")),
                 ({"encrypt_key": None}, ("three", None)),
                 ({"decrypt_key": "  "}, (None, None))]
        for body, expected in cases:
            with self.subTest(body=body):
                self.assertEqual(self.call("PATCH", path, body).status, 200)
                row = self.svc.db.execute("SELECT * FROM file_proxy_keys WHERE record_id = ?",
                                          (proxy["id"],)).fetchone()
                self.assertEqual((row["decrypt_key"], row["encrypt_key"]), expected)

    def test_proxy_addressed_by_id_or_hash(self):
        proxy = self.add()
        self.assertEqual(self.call("PATCH", "/" + proxy["hash"], {"notes": "by hash"}).status, 200)
        self.assertEqual([p for p in self.proxies() if p["id"] == proxy["id"]][0]["notes"],
                         "by hash")
        self.assertEqual(self.call("DELETE", "/%d" % proxy["id"]).status, 200)
        self.assertFalse([p for p in self.proxies() if p["id"] == proxy["id"]])
        self.assertEqual(self.call("DELETE", "/%d" % proxy["id"]).status, 404)

    def test_invalid_input_is_refused(self):
        cases = [({"url": "  "}, "URL_REQUIRED"),
                 ({"url": "ftp://x"}, "INVALID_URL"),
                 ({"url": "https://x", "require_auth": "yes"}, "INVALID_FIELD"),
                 ({"url": "https://x", "allowed_roles": [1]}, "INVALID_FIELD"),
                 ({"url": "https://x", "decrypt_cipher": "rot13"}, "INVALID_CIPHER"),
                 ({"url": "https://x", "encrypt_key": 5}, "INVALID_FIELD")]
        for body, code in cases:
            with self.subTest(body=body):
                reply = self.call("POST", "", body)
                self.assertEqual(reply.status, 400)
                self.assertEqual(reply.json["error_code"], code)

    def test_rights(self):
        proxy = self.add()
        self.grant("bob", {"can_view_file_proxies": True})
        self.assertIsInstance(self.proxies("bob"), list)
        self.assertEqual(self.call("POST", "", {"url": "https://x"}, user="bob").status, 403)
        self.assertEqual(self.call("DELETE", "/%d" % proxy["id"], user="bob").status, 403)
        self.grant("bob", {"can_edit_file_proxies": True})
        self.assertEqual(self.call("PATCH", "/%d" % proxy["id"], {"notes": "ok"},
                                   user="bob").status, 200)
        reply = self.call("PATCH", "/%d" % proxy["id"], {"decrypt_key": "k"}, user="bob")
        self.assertEqual(reply.status, 403, "security members need their own right")
        self.grant("alice", {})
        self.assertEqual(self.call("POST", "", {"url": "https://x"}, user="alice").status, 403)
