"""The signed-in account: picture, username, password change, database clean-up and deletion."""

from devservice.tests.support import ServiceTest, oauth


class Profile(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def test_picture_is_set_read_and_removed(self):
        url = "https://images.example.com/me.png"
        self.assertEqual(self.client.post("/api/profile/picture", {"picture_url": url},
                                          token=self.token).json["picture_url"], url)
        self.assertEqual(self.client.get("/api/profile/picture", token=self.token)
                         .json["picture_url"], url)
        removed = self.client.post("/api/profile/picture", {"picture_url": ""}, token=self.token)
        self.assertEqual(removed.json["message"], "Profile picture removed.")
        self.assertEqual(self.client.get("/api/profile/picture", token=self.token)
                         .json["picture_url"], "")

    def test_picture_addresses_that_are_refused(self):
        cases = ["javascript:alert(1)", "ftp://example.com/a.png", "https://", "not a url",
                 "https://example.com/a b.png", "https://example.com/" + "a" * 2100,
                 "http://[::1/a.png", "https://[images]/a.png"]
        for url in cases:
            with self.subTest(url=url[:40]):
                reply = self.client.post("/api/profile/picture", {"picture_url": url},
                                         token=self.token)
                self.assertFailure(reply, 400, "INVALID_URL")

    def test_username_changes(self):
        cases = [("demo", 400, "UNCHANGED"), ("ALICE", 409, "USERNAME_TAKEN"),
                 ("x", 400, "INVALID_USERNAME"), ("bad/name", 400, "INVALID_USERNAME")]
        for name, status, code in cases:
            with self.subTest(name=name):
                reply = self.client.post("/api/profile/username", {"username": name},
                                         token=self.token)
                self.assertFailure(reply, status, code)
        done = self.client.post("/api/profile/username", {"username": "demo-renamed"},
                                token=self.token)
        self.assertEqual(done.json["user"]["username"], "demo-renamed")
        self.client.login("demo-renamed", "demo-password")


class PasswordChange(ServiceTest):
    demo = True

    def change(self, token, current, new):
        return self.client.post("/api/profile/change-password",
                                {"current_password": current, "new_password": new}, token=token)

    def test_success_signs_out_the_other_sessions(self):
        here, elsewhere, other = (self.client.login("demo") for _ in range(3))
        body = self.change(here, "demo-password", "a-new-secret").json
        self.assertEqual(body["sessions_revoked"], 2)
        self.assertEqual(self.client.get("/api/applications", token=here).status, 200)
        for token in (elsewhere, other):
            self.assertEqual(self.client.get("/api/applications", token=token).status, 401)
        self.client.login("demo", "a-new-secret")

    def test_refusals(self):
        token = self.client.login("demo")
        cases = [("wrong", "a-new-secret", 401, "INVALID_PASSWORD"),
                 ("demo-password", "short", 400, "WEAK_PASSWORD"),
                 ("demo-password", "demo-password", 400, "SAME_PASSWORD")]
        for current, new, status, code in cases:
            with self.subTest(code=code):
                self.assertFailure(self.change(token, current, new), status, code)
        self.assertEqual(self.client.get("/api/applications", token=token).status, 200,
                         "a wrong current password does not end the session")

    def test_repeated_wrong_passwords_answer_429(self):
        token = self.client.login("demo")
        for _ in range(5):
            self.change(token, "wrong", "a-new-secret")
        reply = self.change(token, "demo-password", "a-new-secret")
        self.assertFailure(reply, 429, "RATE_LIMITED")
        self.assertGreater(int(reply.headers["retry-after"]), 0)

    def test_provider_only_account_has_no_password_to_change(self):
        token = oauth(self.client, "github")["oauth_session"]
        self.assertFailure(self.change(token, "", "a-new-secret"), 400, "NO_PASSWORD")


class AccountActions(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def cleanup(self):
        return self.client.post("/api/account/cleanup-databases", token=self.token).json

    def test_cleanup_removes_databases_of_deleted_applications(self):
        self.assertEqual(self.cleanup()["deleted_count"], 2)
        self.assertEqual(self.cleanup()["deleted_count"], 0)
        self.client.delete("/api/applications/3", token=self.token)
        self.assertEqual(self.cleanup()["deleted_count"], 1)

    def test_delete_account_needs_the_exact_confirmation(self):
        for typed in ("delete Demo", "delete demo ", "demo", ""):
            with self.subTest(typed=typed):
                reply = self.client.delete("/api/account/delete", {"confirmation": typed},
                                           token=self.token)
                self.assertFailure(reply, 400, "CONFIRMATION_MISMATCH")
        done = self.client.delete("/api/account/delete", {"confirmation": "delete demo"},
                                  token=self.token)
        self.assertEqual(done.status, 200, done)
        self.assertEqual(self.client.get("/api/applications", token=self.token).status, 401)
        refused = self.client.post("/api/login", {"username_or_email": "demo",
                                                  "password": "demo-password"})
        self.assertFailure(refused, 401, "INVALID_CREDENTIALS")
        alice = self.client.login("alice")
        names = [a["name"] for a in self.client.get("/api/applications", token=alice)
                 .json["applications"]]
        self.assertEqual(names, ["Orbit Sync"], "demo's applications went with the account")
